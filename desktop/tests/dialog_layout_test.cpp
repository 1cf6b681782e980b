// The auto-layout's arithmetic on made-up dialogs: what grows, what moves
// along and where OK and Cancel end up. Relations are asserted with the
// numbers they follow from.
#include "desktop/jobs/dialog_layout.h"

#include <gtest/gtest.h>

#include <map>

namespace qbzip {
namespace {

constexpr std::uint32_t kSsLeft = 0x0, kSsRight = 0x2, kSsLeftNoWordWrap = 0xC;
constexpr std::uint32_t kBsPush = 0x0, kBsDefPush = 0x1, kBsAutoCheckBox = 0x3, kBsGroupBox = 0x7;

LayoutControl Make(const wchar_t* className, std::uint32_t style, std::int32_t id, LayoutRect rect,
                   std::int32_t textWidth) {
  LayoutControl control;
  control.className = className;
  control.style = style;
  control.id = id;
  control.rect = rect;
  control.hasText = textWidth > 0;
  control.textWidth = textWidth;
  control.lineHeight = control.hasText ? 16 : 0;
  return control;
}

LayoutControl Label(LayoutRect rect, std::int32_t textWidth, std::uint32_t style = kSsLeftNoWordWrap) {
  return Make(L"Static", style, 0, rect, textWidth);
}
LayoutControl Button(std::int32_t id, LayoutRect rect, std::int32_t textWidth, std::uint32_t style = kBsPush) {
  return Make(L"Button", style, id, rect, textWidth);
}
LayoutControl Edit(LayoutRect rect) { return Make(L"Edit", 0, 0, rect, 0); }

LayoutRect R(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) { return {x, y, x + w, y + h}; }

// Runs the plan and gives the rectangles back by the order the controls were
// passed in.
struct Planned {
  DialogLayoutPlan plan;
  std::vector<LayoutRect> rects;
  std::vector<std::size_t> measured;  // controls whose wrapped height was asked for
};

Planned Plan(std::vector<LayoutControl> controls, std::int32_t clientWidth,
             std::map<std::size_t, std::int32_t> wrappedHeights = {}) {
  for (std::size_t i = 0; i < controls.size(); ++i) controls[i].source = i;
  DialogMetrics metrics;
  metrics.clientWidth = clientWidth;
  Planned out;
  out.rects.resize(controls.size());
  out.plan = PlanDialogLayout(controls, metrics, [&](const LayoutControl& control, std::int32_t) {
    out.measured.push_back(control.source);
    auto found = wrappedHeights.find(control.source);
    return found != wrappedHeights.end() ? found->second : control.rect.Height();
  });
  for (const LayoutControl& control : out.plan.controls) out.rects[control.source] = control.rect;
  return out;
}

// The password prompt as built: message, edit, OK, Cancel in a 384-pixel client.
std::vector<LayoutControl> PasswordPrompt(std::int32_t messageWidth, std::int32_t okWidth,
                                          std::int32_t cancelWidth) {
  return {Label(R(16, 10, 352, 40), messageWidth, kSsLeft), Edit(R(16, 56, 352, 24)),
          Button(1, R(200, 94, 80, 26), okWidth, kBsDefPush), Button(2, R(288, 94, 80, 26), cancelWidth)};
}

TEST(DialogLayout, KoreanPromptFitsAsBuilt) {
  const std::vector<LayoutControl> built = PasswordPrompt(300, 28, 28);
  Planned planned = Plan(built, 384);
  EXPECT_EQ(planned.plan.extraWidth, 0);
  EXPECT_EQ(planned.plan.verticalGrowth, 0);
  for (std::size_t i = 0; i < built.size(); ++i) EXPECT_EQ(planned.rects[i], built[i].rect) << i;
}

TEST(DialogLayout, LongMessageGrowsDownAndPushesEverythingBelow) {
  // A message that wraps to four lines (64 pixels) in a 40-pixel label.
  Planned planned = Plan(PasswordPrompt(900, 28, 28), 384, {{0, 64}});
  ASSERT_EQ(planned.measured, std::vector<std::size_t>{0});
  EXPECT_EQ(planned.rects[0], R(16, 10, 352, 64));  // never widened
  EXPECT_EQ(planned.plan.verticalGrowth, 24);
  EXPECT_EQ(planned.rects[1], R(16, 80, 352, 24));
  EXPECT_EQ(planned.rects[2].top, 118);
  EXPECT_EQ(planned.rects[3].top, 118);
  EXPECT_EQ(planned.plan.extraWidth, 0);
  EXPECT_EQ(planned.plan.MoveUp(), 12);
}

TEST(DialogLayout, LongOkTextPushesCancelAndBothEndAtTheRightMargin) {
  // OK's text needs 120 + 16 pixels: it widens by 56 and takes Cancel along
  // instead of running under it.
  Planned planned = Plan(PasswordPrompt(300, 120, 60), 384);
  const LayoutRect ok = planned.rects[2], cancel = planned.rects[3];
  EXPECT_EQ(ok.Width(), 136);
  EXPECT_EQ(cancel.Width(), 80);
  EXPECT_LE(ok.right, cancel.left);
  EXPECT_EQ(cancel.left - ok.right, 8);  // the gap as built
  EXPECT_EQ(planned.plan.extraWidth, 48);
  EXPECT_EQ(cancel.right, 384 + planned.plan.extraWidth - 8);
  EXPECT_EQ(planned.plan.MoveLeft(), 24);
}

TEST(DialogLayout, WideLabelPushesItsRowAndTheButtonsFollowTheNewEdge) {
  const std::vector<LayoutControl> controls = {
      Label(R(16, 10, 60, 20), 200),     // 0: "Format:" in a long translation
      Edit(R(80, 10, 200, 20)),          // 1: same row, right of it: pushed
      Edit(R(16, 40, 264, 20)),          // 2: next row: stays
      Button(1, R(120, 70, 80, 26), 30),  // 3, 4: realigned to the new right margin
      Button(2, R(208, 70, 80, 26), 30),
  };
  Planned planned = Plan(controls, 296);
  EXPECT_EQ(planned.rects[0], R(16, 10, 202, 20));
  EXPECT_EQ(planned.rects[1], R(222, 10, 200, 20));
  EXPECT_EQ(planned.rects[2], controls[2].rect);
  EXPECT_EQ(planned.plan.extraWidth, 422 + 8 - 296);
  EXPECT_EQ(planned.rects[4].right, 422);
  EXPECT_EQ(planned.rects[4].left - planned.rects[3].right, 8);
}

TEST(DialogLayout, RightAlignedLabelTakesItsColumnAlongAndPushesEveryRow) {
  const std::vector<LayoutControl> controls = {
      Label(R(16, 10, 80, 20), 120, kSsRight),  // 0: widest label of the column
      Edit(R(100, 10, 200, 20)),                // 1
      Label(R(16, 40, 80, 20), 40, kSsRight),   // 2: same column: widened alike
      Edit(R(100, 40, 200, 20)),                // 3: another row, still pushed
      Edit(R(16, 70, 60, 20)),                  // 4: left of the column: stays
  };
  Planned planned = Plan(controls, 316);
  EXPECT_EQ(planned.rects[0].Width(), 122);
  EXPECT_EQ(planned.rects[2].Width(), 122);
  EXPECT_EQ(planned.rects[1].left, 142);
  EXPECT_EQ(planned.rects[3].left, 142);
  EXPECT_EQ(planned.rects[4], controls[4].rect);
}

TEST(DialogLayout, AllowancesAndWhatIsLeftAlone) {
  LayoutControl hidden = Button(0, R(300, 10, 40, 20), 200);
  hidden.visible = false;
  LayoutControl nested = Label(R(10, 10, 20, 16), 200);
  nested.directChild = false;
  const std::vector<LayoutControl> controls = {
      Button(0, R(16, 10, 110, 20), 100, kBsAutoCheckBox),  // 0: 100 + check mark 13 + 8
      Button(0, R(16, 40, 90, 20), 100),                     // 1: 100 + 16
      Button(0, R(16, 70, 50, 60), 200, kBsGroupBox),        // 2: a group box keeps its width
      hidden,                                                // 3: not visible: untouched
      nested,                                                // 4: inside another control: untouched
      Label(R(16, 140, 100, 10), 40),                        // 5: too low for a line: centred
  };
  Planned planned = Plan(controls, 400);
  EXPECT_EQ(planned.rects[0].Width(), 121);
  EXPECT_EQ(planned.rects[1].Width(), 116);
  EXPECT_EQ(planned.rects[2], controls[2].rect);
  EXPECT_EQ(planned.rects[3], controls[3].rect);
  EXPECT_EQ(planned.rects[4], controls[4].rect);
  EXPECT_EQ(planned.rects[5], R(16, 137, 100, 16));
  EXPECT_TRUE(planned.measured.empty());
}

TEST(DialogLayout, WhichLabelsWrap) {
  LayoutControl lineFeed = Label(R(16, 10, 100, 20), 300, kSsLeft);
  lineFeed.textHasLineFeed = true;
  const std::vector<LayoutControl> controls = {
      Label(R(16, 40, 100, 32), 300, kSsLeft),  // 0: two lines high
      lineFeed,                                 // 1: holds a line feed
      Label(R(16, 80, 240, 20), 300, kSsLeft),  // 2: 240 wide
      Label(R(16, 110, 239, 20), 300, kSsLeft), // 3: one line, narrower: widened instead
  };
  Planned planned = Plan(controls, 600);
  EXPECT_EQ(planned.measured, (std::vector<std::size_t>{1, 0, 2}));
  EXPECT_EQ(planned.rects[1].Width(), 100);
  EXPECT_EQ(planned.rects[3].Width(), 302);
}

TEST(DialogLayout, ClassNamesCompareWithoutCase) {
  EXPECT_TRUE(IsClass(L"STATIC", L"Static"));
  EXPECT_TRUE(IsClass(L"static", L"Static"));
  EXPECT_FALSE(IsClass(L"Statics", L"Static"));
  EXPECT_FALSE(IsClass(L"Stati", L"Static"));
}

}  // namespace
}  // namespace qbzip
