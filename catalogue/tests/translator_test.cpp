// The translator over the fixture catalogue with German chosen (QB_LANG=de).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/translator.h"

namespace {

// Misuse of the address-keyed cache does not compile.
template <typename T>
concept Translatable = requires(T text) { Translate(text); };
// A const array is the type of a literal. A pointer says nothing about how long its text lives,
// and a writable array could later hold other text at the same address, for which the cache would
// still return the old translation.
static_assert(Translatable<const wchar_t (&)[4]>);
static_assert(!Translatable<const wchar_t*>);
static_assert(!Translatable<wchar_t*>);
static_assert(!Translatable<std::wstring>);
static_assert(!Translatable<wchar_t (&)[4]>);
template <typename T>
concept Formattable = requires(T format) { FormatTranslated(format, 1); };
// Formats are translated through the same kind of lookup, so they carry the same restriction.
static_assert(Formattable<const wchar_t (&)[4]>);
static_assert(!Formattable<const wchar_t*>);
static_assert(!Formattable<wchar_t (&)[4]>);
template <typename T>
concept FormattableWith = requires(T argument) { FormatTranslated(L"%ls", argument); };
// Arguments are not cache keys, so pointers are fine here. The second check only asks whether the
// call compiles; a requires expression never runs it.
static_assert(FormattableWith<const wchar_t*>);
static_assert(FormattableWith<unsigned long long>);

TEST(Translator, ChoosesGermanFromQbLang) {
  EXPECT_STREQ(LanguageCode(), "de");
  EXPECT_STREQ(UiFontFace(), L"Segoe UI");
  EXPECT_EQ(IsRightToLeft(), 0);
}

TEST(Translator, NarrowLookupReturnsTheCatalogueText) {
  EXPECT_STREQ(TranslateUtf8("확인"), "OK");
  EXPECT_STREQ(TranslateUtf8("첫 줄\n둘째 줄"), "Erste Zeile\nZweite Zeile");
  EXPECT_STREQ(TranslateUtf8("열기(&O)\tCtrl+O"), "Ö&ffnen\tCtrl+O");
  EXPECT_STREQ(TranslateUtf8("경로 \\ 구분"), "Pfad \\ Trenner");
  EXPECT_EQ(TranslateUtf8("확인"), FindTranslation("확인")) << "a pointer into the constant data";
  EXPECT_EQ(TranslateUtf8(nullptr), nullptr);
}

TEST(Translator, AMissingKeyComesBackAsIsAndCountsEachTime) {
  // Other tests in this process add misses too, so counts are compared with a starting value and
  // not with zero.
  const std::int32_t before = MissCount();
  const char* narrow = "키가 아닌 글";
  EXPECT_EQ(TranslateUtf8(narrow), narrow);
  static const wchar_t wide[] = L"키가 아닌 글";
  EXPECT_EQ(Translate(wide), wide);
  EXPECT_EQ(Translate(wide), wide) << "nothing is cached for a miss";
  // One narrow miss and two wide ones. The repeated wide call counts again because a miss leaves
  // no entry behind.
  EXPECT_EQ(MissCount(), before + 3);
  EXPECT_EQ(FindTranslation("키가 아닌 글"), nullptr);
  EXPECT_EQ(FindTranslation(""), nullptr);
  EXPECT_EQ(FindTranslation("확인 "), nullptr);
}

TEST(Translator, WideLookupCachesByAddress) {
  const wchar_t* first = Translate(L"확인");
  EXPECT_STREQ(first, L"OK");
  // Relies on the compiler storing equal literals of one file at one address, which the language
  // allows but does not promise.
  EXPECT_EQ(Translate(L"확인"), first) << "the same literal gives the same pointer";
  // Two named arrays are separate objects and so must differ in address, unlike two equal
  // literals.
  static const wchar_t one[] = L"Quorbit Zip 정보";
  static const wchar_t two[] = L"Quorbit Zip 정보";
  ASSERT_NE(static_cast<const void*>(one), static_cast<const void*>(two));
  const wchar_t* a = Translate(one);
  const wchar_t* b = Translate(two);
  EXPECT_NE(a, b) << "each address gets its own entry";
  EXPECT_STREQ(a, L"Über Quorbit Zip");
  EXPECT_STREQ(b, L"Über Quorbit Zip");
  // Both functions share one cache, so an address first seen by Translate gives the same entry
  // here.
  EXPECT_EQ(TranslateStatic(one), a);
  EXPECT_EQ(Translate(nullptr), nullptr);
  EXPECT_EQ(TranslateStatic(nullptr), nullptr);
}

TEST(Translator, TableEntriesGoThroughTranslateStatic) {
  // The array elements are plain pointers, which Translate rejects. TranslateStatic accepts them,
  // and the caller must make sure that the text stays in place unchanged.
  static const wchar_t* const kTable[] = {TextKey(L"확인"), TextKey(L"%s 파일")};
  EXPECT_STREQ(TranslateStatic(kTable[0]), L"OK");
  EXPECT_EQ(FormatTranslatedStatic(kTable[1], L"a.zip"), L"Datei a.zip");
}

TEST(WideFormatter, StringsAreWideForBothSAndLs) {
  EXPECT_EQ(FormatTranslated(L"%s 파일", L"압축.zip"), L"Datei 압축.zip");
  // "%s 파일" and "%ls 파일" are separate keys with different German wording, so the word order shows
  // which entry was used.
  EXPECT_EQ(FormatTranslated(L"%ls 파일", L"압축"), L"압축-Datei");
  EXPECT_EQ(FormatTranslated(L"%c 글자", L'가'), L"Zeichen 가");
  // 12345678901 does not fit in 32 bits, so a formatter that read %llu too narrowly would print
  // another number.
  EXPECT_EQ(FormatTranslated(L"%d개, %llu바이트, %.1f%%", 3, 12345678901ULL, 99.5),
            L"3 Stück, 12345678901 Bytes, 99.5%");
  EXPECT_EQ(FormatTranslated(L"[%5s|%-4ls|%.2s]", L"ab", L"c", L"xyz"), L"[   ab|c   |xy]") << "a miss, still filled";
}

TEST(NarrowFormatter, FillsTheTranslatedFormat) {
  EXPECT_EQ(FormatTranslatedUtf8("egg: 손상된 항목 %s", "a/b.txt"), "egg: beschädigter Eintrag a/b.txt");
  EXPECT_EQ(FormatTranslatedUtf8("%d개, %llu바이트, %.1f%%", 3, 12345678901ULL, 99.5),
            "3 Stück, 12345678901 Bytes, 99.5%");
  const std::int32_t before = MissCount();
  EXPECT_EQ(FormatTranslatedUtf8("키 아님 %d", 7), "키 아님 7");
  EXPECT_EQ(MissCount(), before + 1);
}

// The result lengths around each buffer size: one short of it fits, the size
// itself needs the next try, and past 32,767 the translated format comes back.
TEST(WideFormatter, LengthBoundaries) {
  for (std::size_t length : {0u, 1u, 255u, 256u, 257u, 511u, 512u, 4095u, 4096u, 32767u}) {
    // With nothing around the placeholder, the length of the filler is exactly the length of the
    // result.
    const std::wstring filler(length, L'가');
    EXPECT_EQ(FormatTranslated(L"%ls", filler.c_str()), filler) << length;
    EXPECT_EQ(FormatTranslated(L"%s", filler.c_str()), filler) << length;
  }
  const std::wstring tooLong(32768, L'x');
  EXPECT_EQ(FormatTranslated(L"%ls", tooLong.c_str()), L"%ls");
  EXPECT_EQ(FormatTranslated(L"%s 파일", std::wstring(40000, L'x').c_str()), L"Datei %s")
      << "the translated format, unfilled";
  // "Datei " takes 6 units, so the whole result is 32,767, the longest that is still filled. The
  // limit applies to the result, not to the argument.
  const std::wstring justFits(32767 - 6, L'x');
  EXPECT_EQ(FormatTranslated(L"%s 파일", justFits.c_str()), L"Datei " + justFits);
}

TEST(NarrowFormatter, LengthBoundaries) {
  for (std::size_t length : {0u, 1u, 255u, 256u, 257u, 511u, 512u, 4095u, 4096u, 32767u}) {
    const std::string filler(length, 'a');
    EXPECT_EQ(FormatTranslatedUtf8("%s", filler.c_str()), filler) << length;
  }
  // A multi-byte text counts in bytes: 85 Korean syllables are 255 bytes.
  const std::string korean = [] {
    std::string s;
    // 86 syllables of 3 bytes make 258 bytes. The last one lies across the 256-byte mark, so a
    // result cut there would end in a broken character.
    for (int i = 0; i < 86; ++i) s += "가";
    return s;
  }();
  EXPECT_EQ(FormatTranslatedUtf8("%s", korean.c_str()), korean);
  EXPECT_EQ(FormatTranslatedUtf8("%s", std::string(32768, 'a').c_str()), "%s");
  EXPECT_EQ(FormatTranslatedUtf8("egg: 손상된 항목 %s", std::string(40000, 'a').c_str()),
            "egg: beschädigter Eintrag %s");
}

TEST(Conversions, InvalidInputBecomesTheReplacementCharacter) {
  EXPECT_EQ(Utf16ToUtf8(nullptr), "");
  EXPECT_EQ(Utf16ToUtf8(L""), "");
  EXPECT_EQ(Utf8ToUtf16(nullptr), L"");
  EXPECT_EQ(Utf8ToUtf16(""), L"");
  EXPECT_EQ(Utf16ToUtf8(L"a가"), "a\xEA\xB0\x80");
  EXPECT_EQ(Utf8ToUtf16("a\xEA\xB0\x80"), L"a가");
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
  // The literal is split because a hex escape takes in every hex digit that follows, and b is one.
  EXPECT_EQ(Utf16ToUtf8(lone), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), L"a\xFFFD" L"b");
  // 0xC3 opens a two-byte sequence that the end of the text cuts short.
  EXPECT_EQ(Utf8ToUtf16("a\xC3"), L"a\xFFFD");
  const char* emoji = "\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(emoji).c_str()), emoji);
  // The emoji lies beyond U+FFFF: a surrogate pair where wchar_t has 16 bits, one unit where it
  // has 32.
  EXPECT_EQ(Utf8ToUtf16(emoji).size(), sizeof(wchar_t) == 2 ? 2u : 1u);
}

TEST(Translator, ManyThreadsAgreeOnOneCacheEntry) {
  // Used nowhere else, so the threads race for the first insertion.
  static const wchar_t kRaced[] = L"첫 줄\n둘째 줄";
  static const wchar_t kMissing[] = L"여러 스레드의 빠진 키";
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  const std::int32_t before = MissCount();
  std::vector<const wchar_t*> seen(kThreads, nullptr);
  std::atomic<bool> mismatch{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const wchar_t* text = Translate(kRaced);
        // Each thread writes only its own slot, so the vector needs no lock; the slots are
        // compared with each other after the join.
        if (seen[t] == nullptr) seen[t] = text;
        if (text != seen[t]) mismatch = true;
        if (Translate(kMissing) != kMissing) mismatch = true;
        if (std::string(TranslateUtf8("확인")) != "OK") mismatch = true;
        if (FormatTranslated(L"%s 파일", L"x") != L"Datei x") mismatch = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(mismatch);
  for (const wchar_t* text : seen) EXPECT_EQ(text, seen[0]);
  EXPECT_STREQ(seen[0], L"Erste Zeile\nZweite Zeile");
  // Only kMissing misses, once per round in each thread: 8 * 2000 = 16000. A lost update in the
  // counter would show up here.
  EXPECT_EQ(MissCount(), before + kThreads * kRounds);
}

}  // namespace
