// The vector handed to the decryption library's main is one its parser reads back unchanged.
#include "bitlocker/run_arguments.h"
#include "recovery/library_arguments.h"

#include <gtest/gtest.h>

using namespace kb::recovery;

// Each case goes through the full round trip: the request is turned into an argv vector, the
// decryption library's own parser reads it back, and every field it sets is compared with the
// request.
TEST(LibraryArguments, EveryCredentialKindParsesBackToTheRequest)
{
    // The cases cover a Windows device path full of backslashes, paths and a password with spaces,
    // the largest 64-bit offset, a metadata position apart from the offset, each output mode and a
    // startup key path with a space.
    const DecryptRequest cases[] = {
        {"\\\\.\\PHYSICALDRIVE3", "/tmp/out.img", 1048576, CredentialKind::RecoveryPassword,
         "042647-302313-590458-071500-554323-116567-412181-516978", 0, OutputMode::Whole, ""},
        {"/images/a disk.img", "out file.img", 0, CredentialKind::UserPassword, "pa ss -word", 0, OutputMode::Whole, ""},
        {"/dev/sdb", "/tmp/out.img", 18446744073709551615ULL, CredentialKind::ClearKey, "", 0, OutputMode::Whole, ""},
        {"/images/damaged.img", "/tmp/out.img", 32256, CredentialKind::RecoveryPassword,
         "042647-302313-590458-071500-554323-116567-412181-516978", 32256 + 0x2100000, OutputMode::Whole, ""},
        {"/images/resumed.img", "/tmp/out.img", 0, CredentialKind::UserPassword, "pw", 0, OutputMode::Continue, ""},
        {"/images/retried.img", "/tmp/out.img", 0, CredentialKind::ClearKey, "", 0, OutputMode::RetryUnreadable, ""},
        {"/dev/sdc", "/tmp/out.img", 0, CredentialKind::StartupKeyFile, "", 0, OutputMode::Whole,
         "/media/usb stick/3FD763F9.BEK"},
    };
    for (const DecryptRequest& request : cases) {
        // Every source differs, so the trace names the failing case.
        SCOPED_TRACE(request.source);
        LibraryArguments arguments(request);
        // The vector must end in a null pointer at argv[argc], as a C main expects.
        ASSERT_EQ(arguments.Argv()[arguments.Argc()], nullptr);
        kb::bitlocker::RunArguments parsed;
        // An assertion failing here leaves the test, so later cases are not run.
        ASSERT_TRUE(kb::bitlocker::ParseRunArguments(arguments.Argc(), arguments.Argv(), &parsed));
        EXPECT_EQ(parsed.source, request.source);
        EXPECT_EQ(parsed.output, request.output);
        EXPECT_EQ(parsed.offset, request.offset);
        EXPECT_EQ(parsed.metadataPosition, request.metadataPosition);
        EXPECT_EQ(parsed.hasRecoveryPassword, request.credential == CredentialKind::RecoveryPassword);
        EXPECT_EQ(parsed.hasUserPassword, request.credential == CredentialKind::UserPassword);
        // For ClearKey and StartupKeyFile neither flag is set, so userPassword is compared with
        // the empty secret: the parser must leave it empty when no password is given.
        EXPECT_EQ(parsed.hasRecoveryPassword ? parsed.recoveryPassword : parsed.userPassword, request.secret);
        EXPECT_EQ(parsed.continueLeftover, request.mode == OutputMode::Continue);
        EXPECT_EQ(parsed.retryUnreadable, request.mode == OutputMode::RetryUnreadable);
        EXPECT_EQ(parsed.hasStartupKey, request.credential == CredentialKind::StartupKeyFile);
        EXPECT_EQ(parsed.startupKeyPath, request.keyPath);
    }
}
