/*
 * Proposes valid corrections for a recovery password's failing groups. GroupCandidates lists the
 * valid groups one typo away from a typed one. RepairCandidates crosses those lists over all
 * failing groups and joins each combination with the passing groups.
 */
#include "keys/recovery_password_repair.h"

#include <algorithm>

namespace kb::keys {

namespace {

void AddIfValid(const std::string& group, std::vector<std::string>* candidates)
{
    // The find drops repeats, such as one digit inserted on either side of an equal neighbour, and
    // keeps the first-found order.
    if (GroupPassesCheck(group) && std::find(candidates->begin(), candidates->end(), group) == candidates->end())
        candidates->push_back(group);
}

}  // namespace

std::vector<std::string> GroupCandidates(const std::string& typed)
{
    std::vector<std::string> candidates;
    const std::size_t length = typed.size();
    if (length == static_cast<std::size_t>(kRecoveryGroupDigits)) {
        // The check takes multiples of 11, and each power of ten is prime to 11, so at most one
        // new digit per position passes. That gives at most 6 substitutions.
        for (std::size_t i = 0; i < length; ++i) {
            for (char digit = '0'; digit <= '9'; ++digit) {
                if (digit == typed[i])
                    continue;
                std::string changed = typed;
                changed[i] = digit;
                AddIfValid(changed, &candidates);
            }
        }
        for (std::size_t i = 0; i + 1 < length; ++i) {
            std::string swapped = typed;
            std::swap(swapped[i], swapped[i + 1]);
            AddIfValid(swapped, &candidates);
        }
    } else if (length + 1 == static_cast<std::size_t>(kRecoveryGroupDigits)) {
        for (std::size_t i = 0; i <= length; ++i)
            for (char digit = '0'; digit <= '9'; ++digit)
                AddIfValid(typed.substr(0, i) + digit + typed.substr(i), &candidates);
    } else if (length == static_cast<std::size_t>(kRecoveryGroupDigits) + 1) {
        for (std::size_t i = 0; i < length; ++i)
            AddIfValid(typed.substr(0, i) + typed.substr(i + 1), &candidates);
    }
    return candidates;
}

std::vector<RepairCandidate> RepairCandidates(const RecoveryPasswordText& text)
{
    if (text.problem != RecoveryTextProblem::None || text.failingGroups.empty() ||
        text.failingGroups.size() > kMaxRepairedGroups)
        return {};
    // Start from the password as typed and widen it one failing group at a time.
    std::vector<RepairCandidate> candidates(1);
    // Each failing group multiplies the list: 3 options for one group and 2 for another give 6
    // candidates. A group with no option empties the list.
    for (int number : text.failingGroups) {
        // Group numbers are 1-based.
        const std::string& typed = text.groups[static_cast<std::size_t>(number - 1)];
        std::vector<RepairCandidate> widened;
        for (const std::string& option : GroupCandidates(typed)) {
            for (const RepairCandidate& candidate : candidates) {
                RepairCandidate more = candidate;
                more.corrections.push_back({number, typed, option});
                widened.push_back(std::move(more));
            }
        }
        candidates = std::move(widened);
    }
    for (RepairCandidate& candidate : candidates) {
        // The copy keeps the passing groups as typed, and its destructor wipes its digits.
        RecoveryPasswordText corrected = text;
        for (const GroupCorrection& correction : candidate.corrections)
            corrected.groups[static_cast<std::size_t>(correction.group - 1)] = correction.corrected;
        candidate.password = corrected.Joined();
    }
    return candidates;
}

}  // namespace kb::keys
