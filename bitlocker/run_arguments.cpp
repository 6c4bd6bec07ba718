/*
 * Parses the run's argument vector into RunArguments: options are read in one pass between argv[0]
 * and the last argument, which is always taken as the output, and each option may appear once. The
 * result is written to the caller's struct only when every option and the final cross-checks pass,
 * so on any failure it stays as it was.
 */
#include "run_arguments.h"

#include "disk_library.h"

#include <cstring>

namespace kb::bitlocker {

namespace {

// Accepts only ASCII digits, with no sign or blanks; the check before each step rejects overflow,
// e.g. 18446744073709551615 passes but 18446744073709551616 fails because its last step would
// exceed UINT64_MAX.
bool ParseDecimal(const std::string& text, std::uint64_t* value)
{
    if (text.empty())
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

}  // namespace

bool ParseRunArguments(int argc, const char* const* argv, RunArguments* arguments)
{
    if (argc < 2 || argv == nullptr)
        return false;
    for (int i = 0; i < argc; ++i)
        if (argv[i] == nullptr)
            return false;
    const int last = argc - 1;
    RunArguments parsed;
    bool hasSource = false, hasOffset = false, hasMetadata = false;

    // The value of an option: glued to it (-pVALUE) or the next argument, never the output.
    const auto takeValue = [&](int* i, std::size_t glued, std::string* value) {
        if (std::strlen(argv[*i]) > glued) {
            *value = argv[*i] + glued;
            return true;
        }
        // A separate value must sit before the last argument, so the output can never be consumed
        // as an option's value.
        if (*i + 1 >= last)
            return false;
        *value = argv[++*i];
        return true;
    };

    const auto hasKey = [&parsed] {
        return parsed.hasRecoveryPassword || parsed.hasUserPassword || parsed.hasStartupKey;
    };
    // The key options -p, -u and -k match on their two-letter prefix so that a glued value is
    // allowed; the others must match whole, so their value is always the next argument.
    for (int i = 1; i < last; ++i) {
        const std::string option = argv[i];
        if (option == argument::kSource && !hasSource) {
            hasSource = takeValue(&i, 2, &parsed.source) && !parsed.source.empty();
            if (!hasSource)
                return false;
        } else if (option == argument::kOffset && !hasOffset) {
            std::string text;
            if (!takeValue(&i, 2, &text) || !ParseDecimal(text, &parsed.offset))
                return false;
            hasOffset = true;
        } else if (option == argument::kMetadata && !hasMetadata) {
            std::string text;
            if (!takeValue(&i, 2, &text) || !ParseDecimal(text, &parsed.metadataPosition) || parsed.metadataPosition == 0)
                return false;
            hasMetadata = true;
        } else if (option.compare(0, 2, argument::kRecoveryPassword) == 0 && !hasKey()) {
            if (!takeValue(&i, 2, &parsed.recoveryPassword))
                return false;
            parsed.hasRecoveryPassword = true;
        } else if (option.compare(0, 2, argument::kUserPassword) == 0 && !hasKey()) {
            if (!takeValue(&i, 2, &parsed.userPassword))
                return false;
            parsed.hasUserPassword = true;
        } else if (option == argument::kContinue && !parsed.continueLeftover && !parsed.retryUnreadable) {
            parsed.continueLeftover = true;
        } else if (option == argument::kRetryUnreadable && !parsed.continueLeftover && !parsed.retryUnreadable) {
            parsed.retryUnreadable = true;
        } else if (option.compare(0, 2, argument::kStartupKey) == 0 && !hasKey()) {
            if (!takeValue(&i, 2, &parsed.startupKeyPath) || parsed.startupKeyPath.empty())
                return false;
            parsed.hasStartupKey = true;
        } else {
            // Reached for an unknown option and also for any repeat, since each branch above is
            // guarded by its own flag.
            return false;
        }
    }
    parsed.output = argv[last];
    if (!hasSource || parsed.output.empty() || parsed.output[0] == '-')
        return false;
    // An empty user password can only come as a separate empty argument, since a glued one has at
    // least one character.
    if (parsed.hasUserPassword && parsed.userPassword.empty())
        return false;
    if (hasMetadata && parsed.metadataPosition < parsed.offset)
        return false;
    *arguments = std::move(parsed);
    return true;
}

}  // namespace kb::bitlocker
