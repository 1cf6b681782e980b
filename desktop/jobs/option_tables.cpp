/*
 * Fills the dialogs' choice tables and the append refusal text during static initialisation.
 * Labels that depend on the language pass through the translator at that moment, so a later change
 * of language would not reach them. The tables keep bare pointers, so the translated texts must
 * live as long as the process.
 */
#include "desktop/jobs/option_tables.h"

#include "catalogue/translator.h"

namespace qbzip {

namespace {

// Runs before wWinMain, so the translator must already work during static initialisation.
const wchar_t* Tr(const wchar_t* key) { return TranslateStatic(key); }

}  // namespace

const std::array<CodeChoice, 14> FormatChoices = {{
    {L"zip", L"ZIP"},
    {L"7z", L"7Z"},
    {L"tar", L"TAR"},
    {L"tgz", L"TAR.GZ"},
    {L"tbz2", L"TAR.BZ2"},
    {L"txz", L"TAR.XZ"},
    {L"tzst", L"TAR.ZST"},
    {L"tlz4", L"TAR.LZ4"},
    {L"gz", Tr(TextKey(L"GZ (파일 하나)"))},
    {L"bz2", Tr(TextKey(L"BZ2 (파일 하나)"))},
    {L"xz", Tr(TextKey(L"XZ (파일 하나)"))},
    {L"zst", Tr(TextKey(L"ZST (파일 하나)"))},
    {L"iso", L"ISO"},
    {L"cpio", L"CPIO"},
}};

// A row's index is not its level: row 2 holds level 6.
const std::array<LevelChoice, 5> LevelChoices = {{
    {0, Tr(TextKey(L"저장(무압축)"))},
    {1, Tr(TextKey(L"빠르게"))},
    {6, Tr(TextKey(L"보통"))},
    {8, Tr(TextKey(L"높음"))},
    {9, Tr(TextKey(L"최대 압축"))},
}};

const std::array<CodeChoice, 3> EncryptionChoices = {{
    {L"aes256", Tr(TextKey(L"AES-256 (권장)"))},
    {L"aes128", L"AES-128"},
    {L"zipcrypt", Tr(TextKey(L"ZipCrypto (호환)"))},
}};

// Units are 1024 x 1024 bytes, so 10MB is 10485760. The FAT32 entry is 4000 of them, below that
// system's file limit of 4294967295 bytes; the DVD entry is 4482.
const std::array<SplitChoice, 10> SplitChoices = {{
    {Tr(TextKey(L"분할하지 않음")), 0},
    {L"10MB", 10485760},
    {L"20MB", 20971520},
    {Tr(TextKey(L"25MB (메일 첨부)")), 26214400},
    {L"100MB", 104857600},
    {L"300MB", 314572800},
    {L"650MB (CD)", 681574400},
    {L"700MB (CD)", 734003200},
    {L"4GB (FAT32)", 4194304000ULL},
    {L"4.7GB (DVD)", 4699717632ULL},
}};

const std::array<const wchar_t*, 8> SettingsPageNames = {
    Tr(TextKey(L"일반")),      Tr(TextKey(L"파일 연결")), Tr(TextKey(L"탐색기 메뉴")), Tr(TextKey(L"압축 풀기")),
    Tr(TextKey(L"압축하기")), Tr(TextKey(L"보기·편집")), Tr(TextKey(L"고급")),      Tr(TextKey(L"언어")),
};

const std::array<FontSizeChoice, 5> ListFontSizeChoices = {{
    {Tr(TextKey(L"작게(기본)")), 12},
    {Tr(TextKey(L"보통")), 14},
    {Tr(TextKey(L"조금 크게")), 16},
    {Tr(TextKey(L"크게")), 18},
    {Tr(TextKey(L"아주 크게")), 20},
}};

const std::array<CodeChoice, 3> ConflictPolicyChoices = {{
    {L"ask", Tr(TextKey(L"물어보기 (기본)"))},
    {L"overwrite", Tr(TextKey(L"항상 덮어쓰기"))},
    {L"skip", Tr(TextKey(L"항상 건너뛰기"))},
}};

const wchar_t* const AppendRefusalText =
    Tr(TextKey(L"이 형식에는 파일 추가가 지원되지 않습니다(zip·7z·tar·tar.zst)."));

}  // namespace qbzip
