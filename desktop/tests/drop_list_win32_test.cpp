// The drop reader on blocks in global memory, as a data object or
// WM_DROPFILES hands them over: the names DragQueryFileW gives for the same
// block (lengths of 0 left out), ANSI names converted from the ANSI code
// page, and nothing from a block that is malformed or cannot be locked.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "desktop/jobs/drop_list.h"
#include "desktop/jobs/win32_handles.h"
#include "desktop/tests/drop_blocks.h"

namespace qbzip {
namespace {

using namespace qbzip::testing;

// Builds the block that a test hands to the reader. A failed allocation comes back as an empty
// handle, which the tests catch with ASSERT_TRUE before they read.
UniqueGlobalMemory GlobalBlock(const DropBytes& bytes) {
  // Movable memory is known by a handle and not by an address, so whoever reads the block has to
  // lock it first.
  UniqueGlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes.size()));
  if (memory) {
    GlobalLockHeld locked(memory.get());
    if (locked.Bytes() != nullptr && !bytes.empty())
      std::memcpy(const_cast<unsigned char*>(locked.Bytes()), bytes.data(), bytes.size());
  }
  return memory;
}

// The system's own reading, one DragQueryFileW pair per index.
std::vector<std::wstring> SystemNames(HGLOBAL block) {
  std::vector<std::wstring> names;
  HDROP drop = static_cast<HDROP>(block);
  // Index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT k = 0; k < count; ++k) {
    // With a null buffer the call returns the name's length without its terminator, hence the
    // extra character below.
    const UINT length = DragQueryFileW(drop, k, nullptr, 0);
    if (length == 0) continue;
    std::wstring name(length + 1, L'\0');
    DragQueryFileW(drop, k, name.data(), length + 1);
    // Where the code page reads E9 C0 as one character, "D:\b", E9 C0, ".zip" is 10 bytes but 9
    // characters; cutting at the first terminator drops the surplus.
    name.resize(wcslen(name.c_str()));  // an ANSI list's length counts its bytes
    names.push_back(name);
  }
  return names;
}

TEST(DropNames, SameNamesAsTheSystemGives) {
  struct Case {
    const char* what;
    DropBytes block;
    std::vector<std::wstring> names;
  };
  // Bytes above 0x7F stand for different characters under different ANSI code pages, so the
  // expected text is converted at run time and not written out.
  const std::string ansiOne = "C:\\a.txt", ansiTwo = "D:\\b\xE9\xC0.zip";
  const Case cases[] = {
      {"wide names", WideDropBlock(DropListOf<std::wstring>({L"C:\\a.zip", L"D:\\자료 모음\\보고서.txt"})),
       {L"C:\\a.zip", L"D:\\자료 모음\\보고서.txt"}},
      {"a surrogate pair", WideDropBlock(DropListOf<std::wstring>({L"C:\\\U0001F600.zip"})), {L"C:\\\U0001F600.zip"}},
      {"an empty list", WideDropBlock(DropListOf<std::wstring>({})), {}},
      {"a first name of length 0", WideDropBlock(std::wstring(1, L'\0') + DropListOf<std::wstring>({L"C:\\x"})),
       {L"C:\\x"}},
      {"names at an odd offset", WideDropBlock(DropListOf<std::wstring>({L"C:\\odd", L"C:\\two"}), 23),
       {L"C:\\odd", L"C:\\two"}},
      {"ANSI names", AnsiDropBlock(DropListOf<std::string>({ansiOne, ansiTwo})),
       {FromAnsiCodePage(ansiOne), FromAnsiCodePage(ansiTwo)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UniqueGlobalMemory block = GlobalBlock(c.block);
    ASSERT_TRUE(block);
    // Filled beforehand, so a reader that appended instead of replacing would fail.
    std::vector<std::wstring> names{L"left over"};
    EXPECT_TRUE(ReadDropNames(block.get(), names));
    EXPECT_EQ(names, c.names);
    // Asking the system about the same block keeps a mistaken expectation in the table from
    // passing.
    EXPECT_EQ(names, SystemNames(block.get()));
  }
}

TEST(DropNames, MalformedOrMissingBlocksGiveNothing) {
  DropBytes namesPastEnd = WideDropBlock(DropListOf<std::wstring>({L"C:\\a"}));
  // The header's first four bytes hold the offset of the names; 4096 lies far beyond this short
  // block.
  PutLittle32(namesPastEnd, 0, 4096);
  // This terminator ends the name only; the list needs another one after it.
  DropBytes halfTerminator = WideDropBlock(std::wstring(L"C:\\a.zip") + L'\0');
  // Half a UTF-16 unit: a reader that rounded the size up would take it for the second terminator.
  halfTerminator.push_back(0);
  const std::pair<const char*, DropBytes> cases[] = {
      {"shorter than the header", DropBytes(8, 0)},
      {"names past the end", namesPastEnd},
      {"one terminator only", WideDropBlock(std::wstring(L"C:\\a.zip") + L'\0')},
      {"second terminator cut to one byte", halfTerminator},
      {"ANSI, no terminator", AnsiDropBlock("C:\\a.txt")},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    UniqueGlobalMemory block = GlobalBlock(bytes);
    ASSERT_TRUE(block);
    std::vector<std::wstring> names{L"left over"};
    EXPECT_FALSE(ReadDropNames(block.get(), names));
    // A failure has to empty the output too, or a caller could take old names for dropped ones.
    EXPECT_TRUE(names.empty());
  }
  std::vector<std::wstring> names{L"left over"};
  EXPECT_FALSE(ReadDropNames(nullptr, names));
  EXPECT_TRUE(names.empty());
}

TEST(DropNames, HundredThousandNames) {
  const std::vector<std::wstring> expected = ManyDropNames(std::wstring(L"C:\\자료"), 100000);
  UniqueGlobalMemory block = GlobalBlock(WideDropBlock(DropListOf(expected)));
  ASSERT_TRUE(block);
  std::vector<std::wstring> names;
  ASSERT_TRUE(ReadDropNames(block.get(), names));
  // Equal sizes keep expected[k] in range in the loop below.
  ASSERT_EQ(names.size(), expected.size());
  for (std::size_t k = 0; k < names.size(); ++k) ASSERT_EQ(names[k], expected[k]) << "name " << k;
}

}  // namespace
}  // namespace qbzip
