// The Wine prefix of the Windows tests gives every UI font face of the
// language table a font and font links (scripts/wine-prefix). Without them
// Wine has none of these faces and draws the texts as empty boxes, which
// would make every window test and screenshot meaningless. Each face must
// draw the letters of every script of the 26 languages, its own and, through
// the links, the others (a Korean file name in a German window).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One letter drawn black on white in a face into a small bitmap, as the
// windows draw it (text output follows the font links; glyph lookups such
// as GetGlyphIndicesW do not).
class LetterCanvas {
 public:
  LetterCanvas() {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kSize;
    info.bmiHeader.biHeight = -kSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    if (bitmap_ != nullptr) previous_ = SelectObject(dc_, bitmap_);
  }
  ~LetterCanvas() {
    if (previous_ != nullptr) SelectObject(dc_, previous_);
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  bool ready() const { return bits_ != nullptr; }

  std::vector<std::uint32_t> Draw(const wchar_t* face, const std::wstring& text) {
    HFONT font = CreateFontW(-28, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
    HGDIOBJ old = SelectObject(dc_, font);
    RECT all = {0, 0, kSize, kSize};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc_, RGB(0, 0, 0));
    SetBkMode(dc_, TRANSPARENT);
    TextOutW(dc_, 4, 4, text.c_str(), static_cast<int>(text.size()));
    GdiFlush();
    SelectObject(dc_, old);
    DeleteObject(font);
    return {bits_, bits_ + kSize * kSize};
  }

 private:
  static constexpr int kSize = 48;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  std::uint32_t* bits_ = nullptr;
};

bool Blank(const std::vector<std::uint32_t>& pixels) {
  for (std::uint32_t pixel : pixels) {
    if ((pixel & 0xFFFFFF) != 0xFFFFFF) return false;
  }
  return true;
}

TEST(WindowsUiFonts, EveryUiFaceDrawsTheScriptsOfTheLanguages) {
  struct Script {
    const char* name;
    const wchar_t* letters;  // base letters only: a lone combining mark draws nothing
  };
  const Script hangul = {"Hangul", L"압축풀기"}, latin = {"Latin", L"Aéßčő"},
               vietnamese = {"Vietnamese", L"ẠếỗươƯ"}, cyrillic = {"Cyrillic", L"ЖдяЇє"},
               arabic = {"Arabic", L"عربي"}, persian = {"Persian", L"پچژگی"}, thai = {"Thai", L"ยกเลสห"},
               devanagari = {"Devanagari", L"रदकहअ"}, kana = {"Kana", L"あカン"}, han = {"Han", L"压縮文件"};
  // Every face draws what any language's window may show beside its own
  // texts (a Korean or Russian file name in a German window). Thai is
  // checked in its own face only: Wine shapes a run of Thai letters with the
  // selected font alone and never reaches the linked one (Windows does).
  const std::vector<Script> everywhere = {hangul, latin,  vietnamese, cyrillic, arabic,
                                          persian, devanagari, kana, han};
  struct Face {
    const wchar_t* face;
    const char* name;
    std::vector<Script> own;  // its languages' scripts
  };
  const Face faces[] = {{L"Malgun Gothic", "Malgun Gothic", {hangul}},
                        {L"Segoe UI", "Segoe UI", {latin, vietnamese, cyrillic, arabic, persian}},
                        {L"Yu Gothic UI", "Yu Gothic UI", {kana, han}},
                        {L"Microsoft YaHei UI", "Microsoft YaHei UI", {han}},
                        {L"Microsoft JhengHei UI", "Microsoft JhengHei UI", {han}},
                        {L"Leelawadee UI", "Leelawadee UI", {thai}},
                        {L"Nirmala UI", "Nirmala UI", {devanagari}}};
  LetterCanvas canvas;
  ASSERT_TRUE(canvas.ready());
  for (const Face& face : faces) {
    // A code point no font has draws the missing-glyph box: every real
    // letter must look different from it.
    const std::vector<std::uint32_t> box = canvas.Draw(face.face, L"\x0378");
    std::vector<Script> scripts = everywhere;
    scripts.insert(scripts.end(), face.own.begin(), face.own.end());
    for (const Script& script : scripts) {
      for (const wchar_t* letter = script.letters; *letter != L'\0'; ++letter) {
        const std::vector<std::uint32_t> drawn = canvas.Draw(face.face, std::wstring(1, *letter));
        EXPECT_FALSE(Blank(drawn)) << script.name << " U+" << std::hex << static_cast<unsigned>(*letter)
                                   << " draws nothing in " << face.name;
        EXPECT_TRUE(drawn != box) << script.name << " U+" << std::hex << static_cast<unsigned>(*letter)
                                  << " draws a box in " << face.name;
      }
    }
  }
}

}  // namespace
