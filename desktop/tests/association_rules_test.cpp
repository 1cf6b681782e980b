// The association pass's decisions: which extensions are free, the owned
// list's bytes, the success rule, the first-run offer and the markers' names.
#include "desktop/integration/association_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qbzip::RegStringRead;
using Names = std::vector<std::wstring>;

// Only the status tells these two apart, as both carry an empty text. A missing value can leave an
// extension free, while a failed read of either value makes it not free.
const RegStringRead kMissing{1, L""};
const RegStringRead kFailed{2, L""};
RegStringRead Read(const wchar_t* value) { return RegStringRead{0, value}; }

// Both reads have to agree before an extension is free: each must be missing, empty or one of the
// program's own ProgIds. One foreign value is enough to refuse, whichever side holds it, as the
// .7z and .rar rows show.
TEST(AssociationRules, ClassificationByUserChoiceClassDefaultAndDiskImage) {
  struct Case {
    const wchar_t* extension;
    RegStringRead userChoice;
    RegStringRead classDefault;
    bool free;
  } cases[] = {
      {L".zip", kMissing, kMissing, true},
      {L".zip", Read(L""), Read(L""), true},
      {L".zip", kMissing, Read(L"QuorbitZip.Archive"), true},
      {L".zip", kMissing, Read(L"QuorZip.Archive"), true},
      {L".zip", kMissing, Read(L"QuorbitZip.Iso"), false},  // the disk-image ProgId is not an archive's default
      {L".zip", Read(L"QuorbitZip.Iso"), kMissing, true},  // but as a user choice it is the program's
      {L".zip", Read(L"QuorZip.Archive"), Read(L"QuorbitZip.Archive"), true},
      {L".zip", kMissing, Read(L"OtherZip.File"), false},
      {L".7z", Read(L"OtherZip.7z"), kMissing, false},
      {L".7z", Read(L"OtherZip.7z"), Read(L"QuorbitZip.Archive"), false},
      {L".rar", Read(L"QuorbitZip.Archive"), Read(L"WinOther.rar"), false},  // the class default still decides
      {L".zip", kFailed, kMissing, false},
      {L".zip", kMissing, kFailed, false},
      {L".iso", kMissing, Read(L"QuorbitZip.Iso"), true},
      {L".iso", kMissing, Read(L"QuorbitZip.Archive"), false},
      {L".iso", Read(L"QuorbitZip.Archive"), kMissing, false},
      {L".iso", Read(L"QuorbitZip.Iso"), Read(L"Windows.IsoFile"), false},
      {L".iso", Read(L"QuorbitZip.Iso"), kMissing, true},
      {L".Zip", kMissing, Read(L"quorbitzip.archive"), false},  // ProgIds compare exactly
  };
  for (const Case& c : cases) {
    // Many rows share an extension, so the message prints the status and text of both reads to
    // identify the row that failed.
    EXPECT_EQ(qbzip::IsFreeExtension(c.extension, c.userChoice, c.classDefault), c.free)
        << c.extension << " user choice " << c.userChoice.status << " '" << c.userChoice.value << "', class "
        << c.classDefault.status << " '" << c.classDefault.value << "'";
  }
}

TEST(AssociationRules, OwnedListBytes) {
  // The list is compared byte for byte: narrow text, no spaces, extensions in the order given. An
  // empty list still yields a pair of brackets, not an empty string.
  EXPECT_EQ(qbzip::OwnedExtensionsJson({L".zip", L".7z"}), "[\".zip\",\".7z\"]");
  EXPECT_EQ(qbzip::OwnedExtensionsJson({L".iso"}), "[\".iso\"]");
  EXPECT_EQ(qbzip::OwnedExtensionsJson({}), "[]");
}

TEST(AssociationRules, SuccessNeedsEveryWriteReadBackOwnershipAndEveryTargetSet) {
  qbzip::AssociationChecks good;
  good.everyWriteSucceeded = good.commandReadBack = good.registrationReadBack = good.flagsReadBack = true;
  // The two counts have to match; the last check below lowers the kept count to 19 of 20 and
  // expects failure.
  good.freeCount = good.keptCount = 20;
  // Of the five extensions, .tbz2 and .jar are not in the association list and .iso is protected
  // by the second argument, which leaves .7z and .rar.
  const Names targets = qbzip::TargetExtensions({L".7z", L".tbz2", L".jar", L".rar", L".iso"}, {L".iso"});
  EXPECT_EQ(targets, (Names{L".7z", L".rar"})) << "outside the association list or protected: no target";

  // Order does not matter and the extra .zip does no harm; what counts is that each target is
  // among those set. With .rar left out, the same targets fail.
  EXPECT_TRUE(qbzip::AssociationSucceeded(good, targets, {L".rar", L".7z", L".zip"}));
  EXPECT_TRUE(qbzip::AssociationSucceeded(good, {}, {}));
  EXPECT_FALSE(qbzip::AssociationSucceeded(good, targets, {L".7z"}));

  // Each call spoils one field of a fresh copy of the good checks. The empty lists pass on their
  // own, as asserted above, so a failure can only come from that field.
  auto broken = [&](auto change) {
    qbzip::AssociationChecks checks = good;
    change(checks);
    return qbzip::AssociationSucceeded(checks, {}, {});
  };
  EXPECT_FALSE(broken([](auto& c) { c.everyWriteSucceeded = false; }));
  EXPECT_FALSE(broken([](auto& c) { c.commandReadBack = false; }));
  EXPECT_FALSE(broken([](auto& c) { c.registrationReadBack = false; }));
  EXPECT_FALSE(broken([](auto& c) { c.flagsReadBack = false; }));
  EXPECT_FALSE(broken([](auto& c) { c.keptCount = 19; }));
}

TEST(AssociationRules, FirstPassOfferInAssociationOrderOthersLast) {
  const Names held = {L".jar", L".tbz2", L".alz", L".rar", L".7z", L".apk", L".zip"};
  // The second argument removes .zip. Next come .7z, .rar and .alz in association order, whatever
  // their order in the held list, and then .jar, .tbz2 and .apk as they were held.
  EXPECT_EQ(qbzip::FirstPassOffer(held, {L".zip"}), (Names{L".7z", L".rar", L".alz", L".jar", L".tbz2", L".apk"}));
  EXPECT_TRUE(qbzip::FirstPassOffer({L".zip"}, {L".zip"}).empty());
}

// A foreign latest value gives the protected offer, a foreign user choice or class default the
// plain one, and nothing foreign means skip. A failed user choice read skips even when the class
// default is foreign.
TEST(AssociationRules, LaterStartsScanWithoutWriting) {
  using qbzip::OfferScan;
  struct Case {
    RegStringRead latest, userChoice, classDefault;
    OfferScan expected;
  } cases[] = {
      {Read(L"Other.Zip"), kMissing, kMissing, OfferScan::kOfferProtected},
      {Read(L"QuorbitZip.Iso"), kMissing, kMissing, OfferScan::kSkip},  // any of the three is the program's
      {kMissing, Read(L"Other.Zip"), kMissing, OfferScan::kOffer},
      {kMissing, kFailed, Read(L"Other.Zip"), OfferScan::kSkip},
      {kMissing, Read(L"QuorZip.Archive"), Read(L"Other.Zip"), OfferScan::kOffer},
      {kMissing, kMissing, Read(L"Other.Zip"), OfferScan::kOffer},
      {kMissing, kMissing, Read(L""), OfferScan::kSkip},
      {kMissing, kMissing, kFailed, OfferScan::kSkip},
      {kFailed, kMissing, Read(L"QuorbitZip.Archive"), OfferScan::kSkip},
  };
  for (const Case& c : cases) {
    // The user choice's status is printed because a missing and a failed read would otherwise look
    // the same.
    EXPECT_EQ(qbzip::ScanHeldExtension(c.latest, c.userChoice, c.classDefault), c.expected)
        << "latest '" << c.latest.value << "', user choice '" << c.userChoice.value << "' ("
        << c.userChoice.status << "), class '" << c.classDefault.value << "'";
  }
}

TEST(AssociationRules, AskedMarkerNames) {
  EXPECT_EQ(qbzip::AskedMarkerPathIn(L"C:\\A\\Quorbit Zip", L"shell"), L"C:\\A\\Quorbit Zip\\.shell-asked");
  EXPECT_EQ(qbzip::AskedMarkerPathIn(L"C:\\A", L"default"), L"C:\\A\\.default-asked");
  // Only the exact lower-case word selects the shell marker; any other spelling tested here, even
  // an empty one, falls back to the default marker.
  EXPECT_EQ(qbzip::AskedMarkerPathIn(L"C:\\A", L"Shell"), L"C:\\A\\.default-asked");
  EXPECT_EQ(qbzip::AskedMarkerPathIn(L"C:\\A", L""), L"C:\\A\\.default-asked");
  // An empty folder gives an empty path, not a bare file name that would resolve against the
  // current directory.
  EXPECT_EQ(qbzip::AskedMarkerPathIn(L"", L"shell"), L"");
}

}  // namespace
