// Opening outputs: a named pipe only with a reader, a new file under a unique name.
#include "disk_folder.h"
#include "platform/last_error.h"
#include "platform/output_file.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kb::platform;

namespace {

// A blocking open of a FIFO with no reader would wait for one and hang the test. The call must
// return at once with kInvalidHandle instead.
TEST(OutputFile, PipeWithoutAReaderIsRefusedAtOnce)
{
    DiskFolder folder;
    const std::string pipe = folder.Path() + "/out.pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Clearing the last error first proves that the failed open itself set kErrorFileNotFound.
    SetLastError(kErrorSuccess);
    EXPECT_EQ(OpenPipeWithReader(pipe.c_str()), kInvalidHandle);
    EXPECT_EQ(LastError(), kErrorFileNotFound);
}

TEST(OutputFile, PipeWithAReaderCarriesTheBytesAndBlocksAsUsual)
{
    DiskFolder folder;
    const std::string pipe = folder.Path() + "/out.pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reader is opened non-blocking so that this open does not wait for a writer. It must
    // exist before OpenPipeWithReader is called, or that call is refused.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const NativeHandle writer = OpenPipeWithReader(pipe.c_str());
    ASSERT_NE(writer, kInvalidHandle);
    // Whatever way the writer was opened, its handle must not carry O_NONBLOCK, so that writes
    // wait on a full pipe.
    EXPECT_EQ(::fcntl(writer, F_GETFL) & O_NONBLOCK, 0) << "a full pipe must hold the writer, not fail it";
    EXPECT_EQ(WriteFile(writer, "abcd", 4), 4);
    char got[4] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), "abcd");
    CloseFile(writer);
    ::close(reader);
}

TEST(OutputFile, UniqueFilesGetTheirOwnNames)
{
    DiskFolder folder;
    // The trailing six X's are the part CreateUniqueFile replaces in the string it is given. The
    // checks below expect the prefix kept and no X run left.
    const std::string pattern = folder.Path() + "/.out.img.partial-XXXXXX";
    std::string first = pattern, second = pattern;
    const NativeHandle a = CreateUniqueFile(&first);
    const NativeHandle b = CreateUniqueFile(&second);
    ASSERT_NE(a, kInvalidHandle);
    ASSERT_NE(b, kInvalidHandle);
    EXPECT_NE(first, second);
    // Compares everything except the last six characters: the prefix before the X's must come back
    // unchanged.
    EXPECT_EQ(first.compare(0, pattern.size() - 6, pattern, 0, pattern.size() - 6), 0);
    EXPECT_EQ(first.find("XXXXXX"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(first));
    EXPECT_TRUE(std::filesystem::is_regular_file(second));
    CloseFile(a);
    CloseFile(b);

    // A pattern in a folder that does not exist must fail with kErrorFileNotFound rather than
    // create the folders.
    std::string inMissingFolder = folder.Path() + "/no/such/.out.img.partial-XXXXXX";
    SetLastError(kErrorSuccess);
    EXPECT_EQ(CreateUniqueFile(&inMissingFolder), kInvalidHandle);
    EXPECT_EQ(LastError(), kErrorFileNotFound);
}

}  // namespace
