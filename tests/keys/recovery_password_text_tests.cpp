// Reading a recovery password in the forms people type, paste or read aloud, and the check of its
// groups that finds a single mistyped digit or a swap of two neighbours.
#include "keys/recovery_password_repair.h"
#include "keys/recovery_password_text.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using kb::keys::RecoveryTextProblem;

// This is the reference password: every case read without a problem and without failing groups
// must join back to exactly this text.
const char* const kKey = "042647-302313-590458-071500-554323-116567-412181-516978";

// failingGroups holds 1-based group numbers whose check fails; for example, a wrong digit in the
// first group gives {1}. detail holds the strings reported along with the problem.
struct FormCase {
    const char* name;
    const char* typed;
    RecoveryTextProblem problem;
    std::vector<int> failing;
    std::vector<std::string> detail;
};

TEST(RecoveryPasswordText, ReadsEveryFormOrSaysWhy)
{
    // The separators (dash, blank, dot, none, full-width, ideographic space, en dash) all read
    // cleanly. A five- or seven-digit group still reads, but is flagged as failing, as groups 5
    // and 7 show. A four-digit group is a GroupLength problem with detail {group number, length}.
    // 000000 and 720885 (11 × 65535) pass, while 720896 (11 × 65536) fails. Forty-seven digits
    // with no separators is a DigitCount problem.
    const FormCase cases[] = {
        {"dashes", kKey, RecoveryTextProblem::None, {}, {}},
        {"blanks", "042647 302313 590458 071500 554323 116567 412181 516978", RecoveryTextProblem::None, {}, {}},
        {"dots", "042647.302313.590458.071500.554323.116567.412181.516978", RecoveryTextProblem::None, {}, {}},
        {"no separator", "042647302313590458071500554323116567412181516978", RecoveryTextProblem::None, {}, {}},
        {"dash with blanks, line end", " 042647 - 302313 - 590458 - 071500 - 554323 - 116567 - 412181 - 516978\r\n",
         RecoveryTextProblem::None, {}, {}},
        {"full-width digits and dashes", "０４２６４７－３０２３１３－590458－071500-554323-116567-412181-516978",
         RecoveryTextProblem::None, {}, {}},
        {"ideographic space and en dash", "042647\u3000302313\u2013590458-071500-554323-116567-412181-516978",
         RecoveryTextProblem::None, {}, {}},
        {"smallest and largest groups", "000000-720885-000000-720885-000000-720885-000000-720885",
         RecoveryTextProblem::None, {}, {}},
        {"one wrong digit", "042648-302313-590458-071500-554323-116567-412181-516978", RecoveryTextProblem::None, {1}, {}},
        {"neighbours swapped", "042647-302313-590458-071500-554323-116567-412181-519678", RecoveryTextProblem::None, {8}, {}},
        {"a digit missing", "042647-302313-590458-071500-55432-116567-412181-516978", RecoveryTextProblem::None, {5}, {}},
        {"a digit doubled", "042647-302313-590458-071500-554323-116567-4121811-516978", RecoveryTextProblem::None, {7}, {}},
        {"group at 11 x 65536", "720896-302313-590458-071500-554323-116567-412181-516978", RecoveryTextProblem::None, {1}, {}},
        {"two groups", "042647-302314-590458-071500-554323-116567-412181-999999", RecoveryTextProblem::None, {2, 8}, {}},
        {"empty", "  \n", RecoveryTextProblem::Empty, {}, {}},
        {"a letter", "042647-302313-59045a-071500-554323-116567-412181-516978", RecoveryTextProblem::BadCharacter, {},
         {"a"}},
        {"a sign", "+042647-302313-590458-071500-554323-116567-412181-516978", RecoveryTextProblem::BadCharacter, {},
         {"+"}},
        {"not UTF-8", "042647\xff", RecoveryTextProblem::BadCharacter, {}, {"\xEF\xBF\xBD"}},
        {"seven groups", "042647-302313-590458-071500-554323-116567-412181", RecoveryTextProblem::GroupCount, {}, {"7"}},
        {"nine groups", "042647-302313-590458-071500-554323-116567-412181-516978-000000",
         RecoveryTextProblem::GroupCount, {}, {"9"}},
        {"a group of four", "042647-302313-590458-071500-5543-116567-412181-516978", RecoveryTextProblem::GroupLength, {},
         {"5", "4"}},
        {"47 digits run together", "04264730231359045807150055432311656741218151697", RecoveryTextProblem::DigitCount, {},
         {"47"}},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        const kb::keys::RecoveryPasswordText text = kb::keys::ReadRecoveryPassword(c.typed);
        EXPECT_EQ(text.problem, c.problem);
        EXPECT_EQ(text.failingGroups, c.failing);
        EXPECT_EQ(text.detail, c.detail);
        if (c.problem == RecoveryTextProblem::None && c.failing.empty()) {
            // Joined gives the dash-separated form, so every spelling of kKey joins back to it.
            // The boundary case is a different password, so it is compared with its own typed
            // text.
            EXPECT_EQ(text.Joined(), std::string(c.name) == "smallest and largest groups" ? c.typed : kKey);
        }
    }
}

// Every typo the check catches must be repaired back to the group typed right: each single digit
// changed, each neighbour swap, each digit dropped and each doubled, of groups with every digit
// position in play.
TEST(RecoveryPasswordRepair, EveryTypoOfAGroupLeadsBackToIt)
{
    // 000000 and 100001 exercise repeated digits. The other groups put a different digit in each
    // position.
    for (const std::string group : {"042647", "720885", "000000", "516978", "100001"}) {
        ASSERT_TRUE(kb::keys::GroupPassesCheck(group)) << group;
        std::vector<std::string> typos;
        // For each position this builds the nine other digits, the digit dropped (five digits),
        // the digit doubled (seven digits), and, when the neighbours differ, their swap.
        for (std::size_t i = 0; i < group.size(); ++i) {
            for (char d = '0'; d <= '9'; ++d)
                if (d != group[i])
                    typos.push_back(group.substr(0, i) + d + group.substr(i + 1));
            typos.push_back(group.substr(0, i) + group.substr(i + 1));
            typos.push_back(group.substr(0, i + 1) + group.substr(i));
            if (i + 1 < group.size() && group[i] != group[i + 1]) {
                std::string swapped = group;
                std::swap(swapped[i], swapped[i + 1]);
                typos.push_back(swapped);
            }
        }
        for (const std::string& typo : typos) {
            if (typo == group)
                continue;
            EXPECT_FALSE(kb::keys::GroupPassesCheck(typo)) << group << " typed " << typo;
            // Each typo must fail the check, its candidate list must contain the original group,
            // and every candidate offered must itself pass the check.
            const std::vector<std::string> candidates = kb::keys::GroupCandidates(typo);
            EXPECT_NE(std::find(candidates.begin(), candidates.end(), group), candidates.end()) << group << " typed " << typo;
            for (const std::string& candidate : candidates)
                EXPECT_TRUE(kb::keys::GroupPassesCheck(candidate)) << candidate;
        }
    }
}

TEST(RecoveryPasswordRepair, CombinesAtMostTwoFailingGroups)
{
    const auto read = [](const char* typed) { return kb::keys::ReadRecoveryPassword(typed); };
    // Only group 8 fails here, so the right candidate has a single correction that records the
    // group number, the typed text and the corrected text.
    const std::vector<kb::keys::RepairCandidate> one = kb::keys::RepairCandidates(read(
        "042647-302313-590458-071500-554323-116567-412181-519678"));
    ASSERT_FALSE(one.empty());
    const auto right = std::find_if(one.begin(), one.end(), [](const auto& c) { return c.password == kKey; });
    ASSERT_NE(right, one.end());
    ASSERT_EQ(right->corrections.size(), 1u);
    EXPECT_EQ(right->corrections[0].group, 8);
    EXPECT_EQ(right->corrections[0].typed, "519678");
    EXPECT_EQ(right->corrections[0].corrected, "516978");

    // Group 1 has a wrong digit and group 5 is missing one. With two failing groups, the repairs
    // are combined, and each candidate must read as a valid password.
    const auto two = kb::keys::RepairCandidates(read("042648-302313-590458-071500-55432-116567-412181-516978"));
    EXPECT_NE(std::find_if(two.begin(), two.end(), [](const auto& c) { return c.password == kKey; }), two.end());
    for (const auto& candidate : two)
        EXPECT_TRUE(kb::keys::ReadRecoveryPassword(candidate.password).IsValid()) << candidate.password;

    // Three failing groups give no candidates at all, and a password that already reads as valid
    // has nothing to repair.
    EXPECT_TRUE(kb::keys::RepairCandidates(read("042648-302314-590459-071500-554323-116567-412181-516978")).empty())
        << "three failing groups are not repaired";
    EXPECT_TRUE(kb::keys::RepairCandidates(read(kKey)).empty()) << "nothing to repair";
}

}  // namespace
