#include "desktop/jobs/output_claim.h"

namespace qbzip {

NameClaim ClaimFreeName(const std::wstring& planned, const PathPredicate& taken, const ExclusiveCreate& create) {
  // The plan's own numbering goes on: "x (2).zip" taken is followed by
  // "x (3).zip", not "x (2) (2).zip".
  std::wstring unnumbered = planned;
  int number = 1;
  SplitNumberedName(planned, unnumbered, number);
  NameClaim claim;
  claim.path = planned;
  for (;;) {
    switch (create(claim.path, claim.identity)) {
      case ClaimCreate::Made:
        claim.held = true;
        return claim;
      case ClaimCreate::Failed:
        return claim;
      case ClaimCreate::Taken:
        break;
    }
    do {
      ++number;
    } while (number <= kLastNameNumber && taken && taken(NumberedName(unnumbered, number)));
    // Every numbered name is taken: the plan's own answer for that case.
    if (number > kLastNameNumber) {
      claim.path = planned;
      return claim;
    }
    claim.path = NumberedName(unnumbered, number);
  }
}

OutputClaim::OutputClaim(const std::wstring& planned, const PathPredicate& taken)
    : claim_(ClaimFreeName(planned, taken, CreateClaimFile)) {}

OutputClaim::~OutputClaim() { Release(); }

void OutputClaim::Release() {
  if (claim_.held) RemoveClaimFile(claim_.path, claim_.identity);
  claim_.held = false;
}

}  // namespace qbzip
