// Recovery-password checking and the argument vector, the two gates in front of every run.
#include "bitlocker/key_stretch.h"
#include "bitlocker/recovery_password.h"
#include "bitlocker/run_arguments.h"
#include "tests/bitlocker_synth/hex_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kb::bitlocker;

namespace {

// Lowercase hex of the bytes, in their stored order.
std::string Hex(const SecretBytes& bytes)
{
    return kb::synth::HexText(bytes.data(), bytes.size());
}

TEST(RecoveryPassword, BinaryFormIsGroupsOver11)
{
    // 235818 / 11 = 21438 = 0x53BE, stored little-endian; the whole form is known for this password.
    const SecretBytes binary = ParseRecoveryPassword("235818-357951-253979-013365-241120-245575-342914-591910");
    // 16 bytes, two per group. The second group, 357951 / 11 = 32541 = 0x7F1D, appears as 1d7f.
    EXPECT_EQ(Hex(binary), "be531d7f315abf04a0553557c67932d2");
}

struct PasswordCase {
    const char* name;
    const char* text;
    bool valid;
};

class RecoveryPasswordFormat : public ::testing::TestWithParam<PasswordCase>
{
};

TEST_P(RecoveryPasswordFormat, IsCheckedGroupByGroup)
{
    // Any refusal shows as an empty result.
    EXPECT_EQ(!ParseRecoveryPassword(GetParam().text).empty(), GetParam().valid);
}

// 720885 = 11 * 65535, the largest group whose quotient fits 16 bits; 720896 = 11 * 65536 divides
// evenly but is too large. Blanks or no separators are accepted, but a five-digit group is refused
// even though the total count of digits is right. Full-width digits are read as digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryPasswordFormat,
    ::testing::Values(
        PasswordCase{"valid", "235818-357951-253979-013365-241120-245575-342914-591910", true},
        PasswordCase{"largestGroups", "720885-720885-720885-720885-720885-720885-720885-720885", true},
        PasswordCase{"zeros", "000000-000000-000000-000000-000000-000000-000000-000000", true},
        PasswordCase{"blanksAround", " 235818-357951-253979-013365-241120-245575-342914-591910\n", true},
        PasswordCase{"sevenGroups", "235818-357951-253979-013365-241120-245575-342914", false},
        PasswordCase{"nineGroups", "235818-357951-253979-013365-241120-245575-342914-591910-000000", false},
        PasswordCase{"groupNotDivisibleBy11", "235819-357951-253979-013365-241120-245575-342914-591910", false},
        PasswordCase{"groupAbove720885", "720896-357951-253979-013365-241120-245575-342914-591910", false},
        PasswordCase{"letters", "23581A-357951-253979-013365-241120-245575-342914-591910", false},
        PasswordCase{"fiveDigitGroup", "23581-357951-253979-013365-241120-245575-342914-5919100", false},
        PasswordCase{"blankSeparators", "235818 357951 253979 013365 241120 245575 342914 591910", true},
        PasswordCase{"noSeparators", "235818357951253979013365241120245575342914591910", true},
        PasswordCase{"fullWidthDigits", "２３５８１８-357951-253979-013365-241120-245575-342914-591910", true},
        PasswordCase{"signedGroup", "+35818-357951-253979-013365-241120-245575-342914-591910", false},
        PasswordCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserPassword, NonAsciiIsHashedAsUtf16)
{
    // U+00A3 must enter the hash as A3 00, so the UTF-8 and the Latin-1 reading differ.
    EXPECT_FALSE(UserPasswordInitialKey("anaconda\xC2\xA3").empty());
    // "\xC2\xA3" is UTF-8 for U+00A3, so the key must differ from that of the bare password.
    EXPECT_NE(Hex(UserPasswordInitialKey("anaconda\xC2\xA3")), Hex(UserPasswordInitialKey("anaconda")));
    // A lone 0xA3 byte is not valid UTF-8.
    EXPECT_TRUE(UserPasswordInitialKey("anaconda\xA3").empty()) << "malformed UTF-8 is refused";
    // "\xED\xA0\x80" encodes U+D800, a surrogate that may not appear in UTF-8.
    EXPECT_TRUE(UserPasswordInitialKey("\xED\xA0\x80").empty()) << "an encoded surrogate is refused";
}

struct ArgumentCase {
    const char* name;
    std::vector<const char*> argv;
    bool valid;
};

class RunArgumentVector : public ::testing::TestWithParam<ArgumentCase>
{
};

TEST_P(RunArgumentVector, IsAcceptedOnlyWhenComplete)
{
    RunArguments arguments;
    const auto& argv = GetParam().argv;
    // The count comes from the vector's size, so no terminating null pointer is needed.
    EXPECT_EQ(ParseRunArguments(static_cast<int>(argv.size()), argv.data(), &arguments), GetParam().valid);
}

// Rules shown by these cases: exactly one -V with a value, then an output. -p and -u, -k and -p,
// and -c and -R exclude each other, and no option may repeat. An offset is unsigned decimal below
// 2^64. A value may be glued on or be the next argument, but not empty. -m must be nonzero and not
// before the offset: 512 < 1048576 is refused. In sourceWithoutValue, "out" becomes the source,
// leaving no output.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunArgumentVector,
    ::testing::Values(
        ArgumentCase{"workerVector", {"disk", "-V", "src", "-o", "1048576", "-p1-2", "out"}, true},
        ArgumentCase{"passwordAsNextArgument", {"disk", "-V", "src", "-p", "1-2", "out"}, true},
        ArgumentCase{"userPassword", {"disk", "-V", "src", "-uanaconda", "out"}, true},
        ArgumentCase{"noPassword", {"disk", "-V", "src", "out"}, true},
        ArgumentCase{"unknownOption", {"disk", "-V", "src", "-x", "out"}, false},
        ArgumentCase{"missingSource", {"disk", "-o", "0", "-p1", "out"}, false},
        ArgumentCase{"missingOutput", {"disk", "-V", "src", "-p1"}, false},
        ArgumentCase{"sourceWithoutValue", {"disk", "-V", "out"}, false},
        ArgumentCase{"onlyProgramName", {"disk"}, false},
        ArgumentCase{"negativeOffset", {"disk", "-V", "src", "-o", "-512", "out"}, false},
        ArgumentCase{"hexOffset", {"disk", "-V", "src", "-o", "0x200", "out"}, false},
        ArgumentCase{"offsetPast2to64", {"disk", "-V", "src", "-o", "18446744073709551616", "out"}, false},
        ArgumentCase{"sourceTwice", {"disk", "-V", "a", "-V", "b", "out"}, false},
        ArgumentCase{"recoveryAndUserPassword", {"disk", "-V", "src", "-p1", "-u2", "out"}, false},
        ArgumentCase{"emptyUserPassword", {"disk", "-V", "src", "-u", "", "out"}, false},
        ArgumentCase{"startupKey", {"disk", "-V", "src", "-k", "/media/usb/KEY.BEK", "out"}, true},
        ArgumentCase{"startupKeyGlued", {"disk", "-V", "src", "-k/media/usb/KEY.BEK", "out"}, true},
        ArgumentCase{"startupKeyAndPassword", {"disk", "-V", "src", "-kKEY.BEK", "-p1", "out"}, false},
        ArgumentCase{"emptyStartupKey", {"disk", "-V", "src", "-k", "", "out"}, false},
        ArgumentCase{"metadataPosition", {"disk", "-V", "src", "-o", "1048576", "-m", "35000000", "-p1", "out"}, true},
        ArgumentCase{"metadataPositionZero", {"disk", "-V", "src", "-m", "0", "out"}, false},
        ArgumentCase{"metadataBeforeTheVolume", {"disk", "-V", "src", "-o", "1048576", "-m", "512", "out"}, false},
        ArgumentCase{"metadataTwice", {"disk", "-V", "src", "-m", "512", "-m", "1024", "out"}, false},
        ArgumentCase{"metadataWithoutValue", {"disk", "-V", "src", "-m", "out"}, false},
        ArgumentCase{"continueLeftover", {"disk", "-V", "src", "-p1", "-c", "out"}, true},
        ArgumentCase{"retryUnreadable", {"disk", "-V", "src", "-R", "out"}, true},
        ArgumentCase{"continueAndRetry", {"disk", "-V", "src", "-c", "-R", "out"}, false},
        ArgumentCase{"continueTwice", {"disk", "-V", "src", "-c", "-c", "out"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunArgumentVector, WorkerVectorIsReadFieldByField)
{
    // 18446744073709551615 is 2^64 − 1, the largest offset accepted. The argument count of 7
    // leaves the trailing null pointer out.
    const char* argv[] = {"disk", "-V", "\\\\.\\PHYSICALDRIVE1", "-o", "18446744073709551615",
                          "-p111111-222222", "/tmp/out.img", nullptr};
    RunArguments arguments;
    ASSERT_TRUE(ParseRunArguments(7, argv, &arguments));
    EXPECT_EQ(arguments.source, "\\\\.\\PHYSICALDRIVE1");
    // The offset keeps its full 64-bit value.
    EXPECT_EQ(arguments.offset, 18446744073709551615ull);
    EXPECT_TRUE(arguments.hasRecoveryPassword);
    // The glued value after -p is stored without the option letters.
    EXPECT_EQ(arguments.recoveryPassword, "111111-222222");
    EXPECT_FALSE(arguments.hasUserPassword);
    EXPECT_EQ(arguments.output, "/tmp/out.img");
}

}  // namespace
