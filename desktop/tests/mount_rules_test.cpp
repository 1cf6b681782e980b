// The decisions of --mount that need no system: image types, the mutex key,
// the elevated copy's parameters, error texts, and the drive-letter search
// over scripted device answers.
#include "desktop/jobs/mount_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "desktop/jobs/utf8.h"

namespace {

using qbzip::DriveQueries;
using qbzip::StorageNumber;

TEST(MountRules, ImageTypeComesFromTheExtensionInAnyCase) {
  const struct {
    const wchar_t* path;
    bool known;
    std::uint32_t storageType;
    bool readOnly;
  } cases[] = {
      {L"C:\\images\\disk.iso", true, qbzip::kStorageTypeIso, true},
      {L"C:\\images\\disk.ISO", true, qbzip::kStorageTypeIso, true},
      {L"C:\\images\\floppy.Img", true, qbzip::kStorageTypeIso, true},
      {L"C:\\vm\\old.vhd", true, qbzip::kStorageTypeVhd, false},
      {L"C:\\vm\\new.VHDX", true, qbzip::kStorageTypeVhdx, false},
      {L".iso", true, qbzip::kStorageTypeIso, true},
      {L"C:\\images\\disk.iso.bak", false, 0, false},
      {L"C:\\images\\diskiso", false, 0, false},
      {L"C:\\images\\disk.vhdx2", false, 0, false},
      {L"C:\\images\\disk.zip", false, 0, false},
      {L"iso", false, 0, false},
      {L"", false, 0, false},
  };
  for (const auto& c : cases) {
    const auto type = qbzip::ImageTypeOfPath(c.path);
    ASSERT_EQ(type.has_value(), c.known) << qbzip::ToUtf8(c.path);
    if (!type) continue;
    EXPECT_EQ(type->storageType, c.storageType) << qbzip::ToUtf8(c.path);
    EXPECT_EQ(type->readOnly, c.readOnly) << qbzip::ToUtf8(c.path);
  }
}

TEST(MountRules, KeyHashIsFnv1aOverLowerCasedUtf16) {
  // The published 64-bit FNV-1a vectors.
  const auto bytes = [](const char* text) {
    return qbzip::Fnv1a64(reinterpret_cast<const unsigned char*>(text), std::char_traits<char>::length(text));
  };
  EXPECT_EQ(bytes(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(bytes("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(bytes("foobar"), 0x85944171f73967e8ULL);

  // Over UTF-16 code units, low byte first (computed apart from this code);
  // a character beyond the first plane counts as its surrogate pair.
  EXPECT_EQ(qbzip::MountKeyHash(L""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(qbzip::MountKeyHash(L"a"), 620337896427418084ULL);
  EXPECT_EQ(qbzip::MountKeyHash(L"\\\\?\\C:\\Images\\DISK.iso"), 7013001048002888173ULL);
  EXPECT_EQ(qbzip::MountKeyHash(L"\U0001F600"), 17553360157299443082ULL);

  // Only A to Z fold, whatever the locale: one name for every spelling of
  // an ASCII path, and no folding that another machine might not do.
  EXPECT_EQ(qbzip::MountKeyHash(L"C:\\IMAGES\\Disk.Iso"), 16798119283848617054ULL);
  EXPECT_NE(qbzip::MountKeyHash(L"C:\\\u00C4.iso"), qbzip::MountKeyHash(L"C:\\\u00E4.iso"));
  EXPECT_NE(qbzip::MountKeyHash(L"C:\\\u0130.iso"), qbzip::MountKeyHash(L"C:\\i.iso"));

  EXPECT_EQ(qbzip::MountMutexName(L"C:\\Images\\Disk.iso"), L"Local\\QuorbitZip.Mount.16798119283848617054");
  EXPECT_EQ(qbzip::MountMutexName(L""), L"Local\\QuorbitZip.Mount.14695981039346656037");
}

TEST(MountRules, ElevatedCopyParametersAndHexTexts) {
  EXPECT_EQ(qbzip::ElevatedMountParameters(L"D:\\my images\\disk one.vhdx"),
            L"--no-elevate --mount \"D:\\my images\\disk one.vhdx\"");
  EXPECT_EQ(qbzip::HexErrorText(0x2000ABCD), L"0x2000ABCD");
  EXPECT_EQ(qbzip::HexErrorText(0), L"0x0");
  EXPECT_EQ(qbzip::HexErrorText(0xFFFFFFFF), L"0xFFFFFFFF");
}

// A machine's drives for the search: per letter its type, device target and
// storage number; everything else answers "nothing". Counts the pauses.
struct Machine {
  std::map<wchar_t, std::uint32_t> types;
  std::map<wchar_t, std::wstring> targets;
  std::map<wchar_t, StorageNumber> numbers;
  int appearsOnPass = 1;  // the drives answer from this pass on
  int pass = 1;
  std::vector<std::wstring> asked;  // device names asked for a target or number

  DriveQueries Queries() {
    DriveQueries q;
    q.driveType = [this](const std::wstring& root) -> std::uint32_t {
      if (root.size() != 3 || root.substr(1) != L":\\") ADD_FAILURE() << "root " << qbzip::ToUtf8(root);
      if (pass < appearsOnPass) return 1;  // no root directory
      const auto found = types.find(root[0]);
      return found == types.end() ? 1 : found->second;
    };
    q.deviceTarget = [this](const std::wstring& device) -> std::wstring {
      asked.push_back(device);
      const auto found = targets.find(device[0]);
      return found == targets.end() ? L"" : found->second;
    };
    q.storageNumber = [this](const std::wstring& device) -> std::optional<StorageNumber> {
      asked.push_back(device);
      const auto found = numbers.find(device[0]);
      if (found == numbers.end()) return std::nullopt;
      return found->second;
    };
    return q;
  }
  std::wstring Find(const std::wstring& physicalPath, int* pauses) {
    *pauses = 0;
    pass = 1;
    return qbzip::FindDriveOfDevice(physicalPath, Queries(), [this, pauses](std::uint32_t ms) {
      EXPECT_EQ(ms, qbzip::kDriveSearchPauseMs);
      ++*pauses;
      ++pass;
    });
  }
};

TEST(MountRules, DriveSearchMatchesTheDeviceOfTheRightKind) {
  Machine machine;
  machine.types = {{L'C', qbzip::kDriveFixed},  {L'D', qbzip::kDriveCdRom},  {L'E', qbzip::kDriveCdRom},
                   {L'F', qbzip::kDriveFixed},  {L'G', qbzip::kDriveRemovable}, {L'H', 4 /* network */},
                   {L'K', qbzip::kDriveFixed}};
  machine.targets = {{L'C', L"\\Device\\CdRom1"}, {L'D', L"\\Device\\CdRom10"}, {L'E', L"\\Device\\CdRom1"},
                     {L'H', L"\\Device\\CdRom2"}};
  machine.numbers = {{L'C', {qbzip::kStorageDeviceDisk, 0}}, {L'D', {qbzip::kStorageDeviceDisk, 3}},
                     {L'F', {qbzip::kStorageDeviceDisk, 3}}, {L'G', {qbzip::kStorageDeviceDisk, 4}},
                     {L'H', {qbzip::kStorageDeviceDisk, 5}}, {L'K', {2 /* CD-ROM device */, 6}}};
  const struct {
    const wchar_t* physicalPath;
    const wchar_t* drive;
    int pauses;
  } cases[] = {
      // A fixed drive with the target of CdRom1 is not the optical device,
      // and CdRom10 is not CdRom1.
      {L"\\\\.\\CDROM1", L"E:\\", 0},
      {L"\\\\.\\cdrom1", L"E:\\", 0},
      {L"CDROM10", L"D:\\", 0},
      // A CD-ROM drive never stands for a disk, whatever its number.
      {L"\\\\.\\PhysicalDrive3", L"F:\\", 0},
      {L"\\\\.\\PHYSICALDRIVE4", L"G:\\", 0},
      {L"\\\\.\\PhysicalDrive0", L"C:\\", 0},
      // A network drive, a number of another device type, or no match at all.
      {L"\\\\.\\PhysicalDrive5", L"", qbzip::kDriveSearchPasses - 1},
      {L"\\\\.\\PhysicalDrive6", L"", qbzip::kDriveSearchPasses - 1},
      {L"\\\\.\\CDROM2", L"", qbzip::kDriveSearchPasses - 1},
      // Neither kind of device, or no number: no letter can ever match.
      {L"\\\\?\\Volume{0d1e}", L"", 0},
      {L"\\\\.\\PhysicalDrive", L"", 0},
      {L"\\\\.\\PhysicalDriveX", L"", 0},
      {L"", L"", 0},
  };
  for (const auto& c : cases) {
    int pauses = -1;
    EXPECT_EQ(machine.Find(c.physicalPath, &pauses), c.drive) << qbzip::ToUtf8(c.physicalPath);
    EXPECT_EQ(pauses, c.pauses) << qbzip::ToUtf8(c.physicalPath);
  }
  // Device names are letter and colon; a disk's number is asked only of
  // removable and fixed drives, a target only of CD-ROM drives.
  machine.asked.clear();
  int pauses = 0;
  machine.Find(L"\\\\.\\PhysicalDrive9", &pauses);
  ASSERT_EQ(machine.asked.size(), 4u * qbzip::kDriveSearchPasses);
  EXPECT_EQ(std::vector<std::wstring>(machine.asked.begin(), machine.asked.begin() + 4),
            (std::vector<std::wstring>{L"C:", L"F:", L"G:", L"K:"}));
}

TEST(MountRules, DriveSearchWaitsForTheLetterToAppear) {
  Machine machine;
  machine.types = {{L'Q', qbzip::kDriveCdRom}};
  machine.targets = {{L'Q', L"\\Device\\CdRom3"}};
  machine.appearsOnPass = 6;
  int pauses = 0;
  EXPECT_EQ(machine.Find(L"\\\\.\\CDROM3", &pauses), L"Q:\\");
  EXPECT_EQ(pauses, 5);

  machine.appearsOnPass = qbzip::kDriveSearchPasses;
  EXPECT_EQ(machine.Find(L"\\\\.\\CDROM3", &pauses), L"Q:\\") << "the last pass still looks";
  machine.appearsOnPass = qbzip::kDriveSearchPasses + 1;
  EXPECT_EQ(machine.Find(L"\\\\.\\CDROM3", &pauses), L"");
  EXPECT_EQ(pauses, qbzip::kDriveSearchPasses - 1);
}

}  // namespace
