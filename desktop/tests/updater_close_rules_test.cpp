// The close window's decisions as tables: when an instance is idle, how busy
// queries and close requests are answered, which windows count as peers, and
// the close wait's steps up to the 90-second limit.
#include <gtest/gtest.h>

#include <string>

#include "desktop/window/updater_close_rules.h"

namespace {

using qbzip::BusyQueryStep;
using qbzip::CloseWaitStep;
using qbzip::IdleFacts;

// The baseline for the idle test: three facts must be set to true, and the rest keep their
// defaults. The first check there shows that this combination counts as idle, so a later busy
// result comes from the one fact changed.
IdleFacts Idle() {
  IdleFacts facts;
  facts.mainLoopRunning = true;
  facts.hasMainWindow = true;
  facts.mainWindowEnabled = true;
  return facts;
}

TEST(UpdCloseRules, IdleOnlyWhenNothingHoldsTheInstance) {
  EXPECT_TRUE(qbzip::IdleForClose(Idle()));
  const struct {
    const char* what;
    // The table holds plain function pointers, so the lambdas must not capture anything.
    void (*change)(IdleFacts&);
  } busyCases[] = {
      {"verb mode", [](IdleFacts& f) { f.verbMode = true; }},
      {"main loop not running (before it starts, after it ends)", [](IdleFacts& f) { f.mainLoopRunning = false; }},
      {"nested loop inside another window's message", [](IdleFacts& f) { f.dispatchingOtherMessage = true; }},
      {"a progress window open", [](IdleFacts& f) { f.busyCount = 1; }},
      {"two jobs", [](IdleFacts& f) { f.busyCount = 2; }},
      {"no main window", [](IdleFacts& f) { f.hasMainWindow = false; }},
      {"main window disabled by a modal dialog", [](IdleFacts& f) { f.mainWindowEnabled = false; }},
      {"label editor open", [](IdleFacts& f) { f.labelEditorOpen = true; }},
  };
  for (const auto& c : busyCases) {
    // A new copy for each case, so that one case's change cannot hide that the next has no effect.
    IdleFacts facts = Idle();
    c.change(facts);
    EXPECT_FALSE(qbzip::IdleForClose(facts)) << c.what;
  }
  IdleFacts belowZero = Idle();
  belowZero.busyCount = -1;  // an unbalanced count is not "busy"
  EXPECT_TRUE(qbzip::IdleForClose(belowZero));
}

TEST(UpdCloseRules, BusyQueryAndPeerAnswers) {
  // The first argument says whether the asked instance is idle itself. If it is not, the answer is
  // busy at once, whoever the question is about, and no peer needs asking.
  EXPECT_EQ(qbzip::PlanBusyQuery(false, qbzip::kAskAllInstances), BusyQueryStep::kAnswerBusy);
  EXPECT_EQ(qbzip::PlanBusyQuery(false, qbzip::kAskThisInstanceOnly), BusyQueryStep::kAnswerBusy);
  EXPECT_EQ(qbzip::PlanBusyQuery(true, qbzip::kAskThisInstanceOnly), BusyQueryStep::kAnswerIdle)
      << "a peer's question is never passed on";
  // Only kAskAllInstances leads to asking the others. Another value, such as 7, is answered for
  // this instance alone.
  EXPECT_EQ(qbzip::PlanBusyQuery(true, 7), BusyQueryStep::kAnswerIdle);
  EXPECT_EQ(qbzip::PlanBusyQuery(true, qbzip::kAskAllInstances), BusyQueryStep::kAskOthers);

  // Idle needs both a successful call and an answer of 0. A failed call counts as busy even when
  // its answer reads 0, so a hung peer is not mistaken for an idle one.
  const struct {
    bool succeeded;
    std::uintptr_t answer;
    bool busy;
  } peers[] = {
      {true, 0, false},
      {true, 1, true},
      {true, 5, true},
      {false, 0, true},  // timed out, answer zeroed by the system
      {false, 1, true},
  };
  for (const auto& p : peers) {
    EXPECT_EQ(qbzip::PeerCountsAsBusy(p.succeeded, p.answer), p.busy) << p.succeeded << " " << p.answer;
  }
}

// The two decisions are independent outside verb mode: the tag alone decides forwarding, and
// waitStart alone decides whether a wait begins. Not forwarding tagged requests keeps instances
// from sending one request back and forth.
TEST(UpdCloseRules, CloseRequestForwardingAndWaitStart) {
  const struct {
    const char* what;
    bool verbMode;
    std::intptr_t lParam;
    // 0 means that no wait is running. With 1234 a wait is under way, and a repeated request must
    // not restart it, or its time limit would move back each time.
    std::uint64_t waitStart;
    bool forward;
    bool startWait;
  } cases[] = {
      {"from the updater", false, 0, 0, true, true},
      {"from another instance", false, qbzip::kForwardedCloseTag, 0, false, true},
      {"repeated while waiting: forwarded again, wait kept", false, 0, 1234, true, false},
      {"tagged while waiting", false, qbzip::kForwardedCloseTag, 1234, false, false},
      {"another lParam counts as untagged", false, 1, 0, true, true},
      {"verb mode ignores it", true, 0, 0, false, false},
      {"verb mode ignores a tagged one", true, qbzip::kForwardedCloseTag, 0, false, false},
  };
  for (const auto& c : cases) {
    const qbzip::ClosePlan plan = qbzip::PlanCloseRequest(c.verbMode, c.lParam, c.waitStart);
    EXPECT_EQ(plan.forwardToOthers, c.forward) << c.what;
    EXPECT_EQ(plan.startWait, c.startWait) << c.what;
  }
}

TEST(UpdCloseRules, CloseWaitStepsAndTheLimit) {
  // Any start but 0 would do, since 0 stands for no wait. It is well above zero so that start - 1
  // is still a valid time.
  const std::uint64_t start = 5'000'000;
  const struct {
    std::uint64_t waitStart;
    std::uint64_t now;
    bool idle;
    CloseWaitStep step;
  } cases[] = {
      {0, start, true, CloseWaitStep::kNotWaiting},
      {start, start, true, CloseWaitStep::kCloseNow},
      {start, start, false, CloseWaitStep::kKeepWaiting},
      {start, start + 500, false, CloseWaitStep::kKeepWaiting},
      {start, start + 90000, false, CloseWaitStep::kKeepWaiting},  // the limit itself still waits
      {start, start + 90000, true, CloseWaitStep::kCloseNow},
      {start, start + 90001, false, CloseWaitStep::kGiveUp},
      {start, start + 90001, true, CloseWaitStep::kGiveUp},        // too late even when idle now
      {start, start - 1, false, CloseWaitStep::kGiveUp},           // a clock that went back
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qbzip::NextCloseWaitStep(c.waitStart, c.now, c.idle), c.step)
        << c.waitStart << " " << c.now << " " << c.idle;
  }
}

TEST(UpdCloseRules, PeerWindows) {
  // The process id in each row is compared with this one. The third row is not marked as the own
  // window but has id 40, so the id alone must rule it out.
  const std::uint32_t self = 40;
  const struct {
    const char* what;
    qbzip::WindowFacts window;
    bool peer;
  } cases[] = {
      {"another process's close window", {false, true, L"QBZipUpdClose", 41}, true},
      {"the own close window", {true, true, L"QBZipUpdClose", 40}, false},
      {"another close window of this process", {false, true, L"QBZipUpdClose", 40}, false},
      {"class name unreadable", {false, false, L"", 41}, false},
      {"another class", {false, true, L"QBZipNativeMain", 41}, false},
      {"letter case differs", {false, true, L"qbzipupdclose", 41}, false},
      {"a longer name", {false, true, L"QBZipUpdCloseX", 41}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(qbzip::IsPeerCloseWindow(c.window, self), c.peer) << c.what;
}

}  // namespace
