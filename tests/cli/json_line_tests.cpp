// JSON text for strings that come from disks and file names: quotes, control bytes and bytes that
// are not UTF-8 must still give one valid JSON line.
#include "cli/json_line.h"

#include <gtest/gtest.h>

using kb::cli::JsonLine;
using kb::cli::JsonString;

TEST(JsonString, EscapesWhatJsonForbidsAndReplacesBrokenUtf8)
{
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\ttab\x01", "\"line\\u000afeed\\u0009tab\\u0001\""},
        {"\xE7\xA3\x81\xE7\x9B\x98", "\"\xE7\xA3\x81\xE7\x9B\x98\""},  // two CJK characters kept as they are
        {"\xFF", "\"\\ufffd\""},
        {"\xE7\xA3", "\"\\ufffd\\ufffd\""},          // a sequence cut short at the end
        {"\xE7" "a", "\"\\ufffda\""},               // a lead byte without its continuation
        {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

TEST(JsonLine, KeepsKeyOrderAndWritesEveryKind)
{
    const std::string line = JsonLine()
                                 .Add("s", std::string("x"))
                                 .Add("n", static_cast<std::uint64_t>(18446744073709551615ULL))
                                 .Add("i", -2)
                                 .Add("b", false)
                                 .AddNull("z")
                                 .AddMilliseconds("t", 1005)
                                 .AddRaw("r", "[[1,2]]")
                                 .Text();
    EXPECT_EQ(line, "{\"s\":\"x\",\"n\":18446744073709551615,\"i\":-2,\"b\":false,\"z\":null,\"t\":1.005,\"r\":[[1,2]]}");
}
