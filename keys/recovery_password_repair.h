#pragma once
#include <string>
#include <vector>

#include "keys/recovery_password_text.h"

namespace kb::keys {

// A group put right: its 1-based number, the digits as typed and as corrected.
struct GroupCorrection {
    int group = 0;
    std::string typed;
    std::string corrected;
};

// A whole recovery password that one typo per failing group makes valid.
struct RepairCandidate {
    std::string password;  // "dddddd-dddddd-..."
    std::vector<GroupCorrection> corrections;
};

// Failing groups beyond this many are not repaired: the candidates would multiply past what the
// key stretch can try in reasonable time, and so many typos make a wrong key likelier than a
// mistyped one.
constexpr std::size_t kMaxRepairedGroups = 2;

// The valid groups one typo away from a failing group: one digit changed or two neighbouring
// digits swapped (6 digits), one digit inserted (5 digits) or one removed (7 digits). In that
// order, without repeats.
std::vector<std::string> GroupCandidates(const std::string& typed);

// Every combination of group candidates for the failing groups of a readable password, the other
// groups as typed; empty when no group fails, when more than kMaxRepairedGroups fail, or when a
// failing group has no candidate.
std::vector<RepairCandidate> RepairCandidates(const RecoveryPasswordText& text);

}  // namespace kb::keys
