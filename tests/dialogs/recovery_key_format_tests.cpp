// Reading a typed or pasted recovery password into the form the decryption library takes.
#include "dialogs/recovery_key_format.h"

#include <gtest/gtest.h>

namespace {

using Verdict = RecoveryKeyCheck::Verdict;

// Reference key with eight dash-separated groups; the cases expect this exact text back whenever
// the typed form differs from it only in separators, blanks or digit width.
const char* const kKey = "042647-302313-590458-071500-554323-116567-412181-516978";

struct KeyCase {
    const char* name;
    const char* typed;
    Verdict verdict;
    // Group numbers count from 1, so 1 is the first group; cases with any other verdict put 0
    // here, and it is never read for them.
    int badGroup;  // the first failing group, when BadGroup
};

TEST(RecoveryKeyFormat, NormalisesOrSaysWhatIsWrong)
{
    // Going by the case names, each group must be exactly six digits, a multiple of 11 and no
    // larger than 720885. Blanks, dots, dashes with spaces around them, no separators at all, and
    // full-width digits are all accepted. A letter, a sign, or the wrong number of groups or
    // digits gives Malformed rather than BadGroup.
    const KeyCase cases[] = {
        {"dashes", kKey, Verdict::Ok, 0},
        {"blanks", "042647 302313 590458 071500 554323 116567 412181 516978", Verdict::Ok, 0},
        {"48 digits", "042647302313590458071500554323116567412181516978", Verdict::Ok, 0},
        {"surrounding blanks and a line end", "  042647-302313-590458-071500-554323-116567-412181-516978\n",
         Verdict::Ok, 0},
        {"dash with blanks around it", "042647 - 302313 - 590458 - 071500 - 554323 - 116567 - 412181 - 516978",
         Verdict::Ok, 0},
        {"smallest and largest groups", "000000-720885-000000-720885-000000-720885-000000-720885", Verdict::Ok, 0},
        {"empty", "", Verdict::Malformed, 0},
        {"seven groups", "042647-302313-590458-071500-554323-116567-412181", Verdict::Malformed, 0},
        {"nine groups", "042647-302313-590458-071500-554323-116567-412181-516978-000000", Verdict::Malformed, 0},
        {"47 digits", "04264730231359045807150055432311656741218151697", Verdict::Malformed, 0},
        {"a letter", "042647-302313-59045a-071500-554323-116567-412181-516978", Verdict::Malformed, 0},
        {"full-width digits", "０４２６４７-302313-590458-071500-554323-116567-412181-516978", Verdict::Ok, 0},
        {"dots", "042647.302313.590458.071500.554323.116567.412181.516978", Verdict::Ok, 0},
        {"a sign", "+042647-302313-590458-071500-554323-116567-412181-516978", Verdict::Malformed, 0},
        {"first group not a multiple of 11", "042648-302313-590458-071500-554323-116567-412181-516978",
         Verdict::BadGroup, 1},
        {"fifth group five digits", "042647-302313-590458-071500-55432-116567-412181-516978", Verdict::BadGroup, 5},
        {"seventh group seven digits", "042647-302313-590458-071500-554323-116567-0412181-516978",
         Verdict::BadGroup, 7},
        {"last group above 720885", "042647-302313-590458-071500-554323-116567-412181-720896", Verdict::BadGroup, 8},
        {"first of two bad groups", "042647-302314-590458-071500-554323-116567-412181-999999", Verdict::BadGroup, 2},
    };
    for (const KeyCase& c : cases) {
        // Adds the case name to any failure message, since every case runs inside this one test.
        SCOPED_TRACE(c.name);
        // UTF-8 decoding turns the full-width digits into single Unicode characters instead of
        // byte sequences.
        const RecoveryKeyCheck check = NormaliseRecoveryKey(QString::fromUtf8(c.typed));
        EXPECT_EQ(check.verdict, c.verdict);
        if (c.verdict == Verdict::Ok) {
            // The smallest and largest groups case is already in canonical form, so it is compared
            // with its own input; every other accepted case must come out as kKey.
            EXPECT_EQ(check.key.toStdString(), c.name == std::string("smallest and largest groups") ? c.typed : kKey);
        }
        if (c.verdict == Verdict::BadGroup) {
            // ASSERT stops the whole test here, so front() is never called on an empty list.
            ASSERT_FALSE(check.badGroups.empty());
            // Only the first failing group is checked. In the two-bad-groups case, group 2 must
            // come first even though group 8 is also out of range.
            EXPECT_EQ(check.badGroups.front(), c.badGroup);
        }
        if (c.verdict == Verdict::Malformed) {
            EXPECT_FALSE(check.reason.isEmpty()) << "a malformed key says why";
        }
    }
}

}  // namespace
