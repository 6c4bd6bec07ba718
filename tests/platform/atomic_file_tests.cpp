// Small files written whole or not at all: the table backups and the job records.
#include "disk_folder.h"
#include "platform/atomic_file.h"
#include "platform/last_error.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

using namespace kb::platform;

namespace {

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AtomicFile, ReplacesAnOldFileWholeAndLeavesNoTemporary)
{
    DiskFolder folder;
    const std::string path = folder.Path() + "/record.txt";
    std::ofstream(path) << "old and longer than the new text";
    ASSERT_TRUE(WriteFileAtomically(path, "new", 3));
    EXPECT_EQ(Contents(path), "new");
    EXPECT_FALSE(std::filesystem::exists(path + ".partial"));
}

TEST(AtomicFile, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    DiskFolder folder;
    const std::string path = folder.Path() + "/record.txt";
    std::ofstream(path) << "old";
    // The temporary's name is taken by a folder that is not empty: it can be neither removed nor
    // opened, so the write fails before the old file is touched.
    std::filesystem::create_directories(path + ".partial/inside");
    SetLastError(kErrorSuccess);
    EXPECT_FALSE(WriteFileAtomically(path, "new", 3));
    EXPECT_NE(LastError(), kErrorSuccess);
    EXPECT_EQ(Contents(path), "old");
}

}  // namespace
