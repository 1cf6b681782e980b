// The Wine prefix of the Windows tests maps every UI font face of the
// language table onto a CJK font (scripts/wine-prefix). Without that, Wine
// has none of these faces and draws Korean text as empty boxes, which would
// make every window test of Korean texts meaningless.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

struct MemoryDc {
  HDC dc = CreateCompatibleDC(nullptr);
  ~MemoryDc() {
    if (dc != nullptr) DeleteDC(dc);
  }
};

TEST(WindowsUiFonts, EveryUiFaceHasHangulGlyphs) {
  struct Face {
    const wchar_t* wide;
    const char* name;
  };
  const Face faces[] = {{L"Malgun Gothic", "Malgun Gothic"},
                        {L"Segoe UI", "Segoe UI"},
                        {L"Yu Gothic UI", "Yu Gothic UI"},
                        {L"Microsoft YaHei UI", "Microsoft YaHei UI"},
                        {L"Microsoft JhengHei UI", "Microsoft JhengHei UI"},
                        {L"Leelawadee UI", "Leelawadee UI"},
                        {L"Nirmala UI", "Nirmala UI"}};
  const wchar_t korean[] = L"압축 풀기";
  MemoryDc memory;
  ASSERT_NE(memory.dc, nullptr);
  for (const Face& face : faces) {
    HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.wide);
    ASSERT_NE(font, nullptr);
    HGDIOBJ previous = SelectObject(memory.dc, font);
    WORD glyphs[8] = {};
    const int count = lstrlenW(korean);
    ASSERT_EQ(GetGlyphIndicesW(memory.dc, korean, count, glyphs, GGI_MARK_NONEXISTING_GLYPHS),
              static_cast<DWORD>(count));
    for (int i = 0; i < count; ++i) {
      if (korean[i] == L' ') continue;
      EXPECT_NE(glyphs[i], 0xFFFF) << face.name << " has no glyph for U+" << std::hex
                                   << static_cast<unsigned>(korean[i]);
    }
    SelectObject(memory.dc, previous);
    DeleteObject(font);
  }
}

}  // namespace
