// The output image: written aside, put in place only when complete.
#include "bitlocker/output_image.h"
#include "volume_files.h"

#include <gtest/gtest.h>

#include <set>

using namespace kb::bitlocker;

namespace {

const std::vector<std::uint8_t> kImage(4096, 0xC3);
const std::string kExisting = "an image the user already has";

std::set<std::string> NamesIn(const ScratchFolder& folder)
{
    const std::vector<std::string> names = folder.Names();
    return {names.begin(), names.end()};
}

TEST(OutputImage, AnUnfinishedImageLeavesNothingAndTheOldFileAsItWas)
{
    ScratchFolder folder;
    const std::string path = folder.File("out.img");
    WriteTextFile(path, kExisting);
    {
        OutputImage output;
        ASSERT_EQ(output.Create(path, FileIdentity{}, kImage.size()), kResultDone);
        ASSERT_TRUE(output.Write(kImage.data(), kImage.size() / 2));
        EXPECT_EQ(NamesIn(folder).size(), 2u) << "the image is written under a temporary name";
        EXPECT_EQ(ReadTextFile(path), kExisting);
    }  // stopped or failed: never committed
    EXPECT_EQ(NamesIn(folder), std::set<std::string>{"out.img"});
    EXPECT_EQ(ReadTextFile(path), kExisting);
}

TEST(OutputImage, CommitPutsTheWholeImageInPlace)
{
    ScratchFolder folder;
    const std::string path = folder.File("out.img");
    WriteTextFile(path, kExisting);
    OutputImage output;
    ASSERT_EQ(output.Create(path, FileIdentity{}, kImage.size()), kResultDone);
    ASSERT_TRUE(output.Write(kImage.data(), kImage.size()));
    ASSERT_EQ(output.Commit(), kResultDone);
    EXPECT_EQ(ReadFileBytes(path, 0, 2 * kImage.size()), kImage);
    EXPECT_EQ(NamesIn(folder), std::set<std::string>{"out.img"});
}

TEST(OutputImage, FoldersAndMissingFoldersAreNotWritable)
{
    ScratchFolder folder;
    OutputImage intoFolder, intoMissingFolder, unnamed;
    EXPECT_EQ(intoFolder.Create(folder.Path(), FileIdentity{}, 1), kResultOutputNotWritable);
    EXPECT_EQ(intoMissingFolder.Create(folder.File("no/such/out.img"), FileIdentity{}, 1), kResultOutputNotWritable);
    EXPECT_EQ(unnamed.Create(folder.Path() + "/", FileIdentity{}, 1), kResultOutputNotWritable);
    EXPECT_TRUE(NamesIn(folder).empty());
}

}  // namespace
