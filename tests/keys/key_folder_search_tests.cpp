// Searching a folder tree for key files: decoys, a link loop, a folder that cannot be read, and the
// limits of depth and size.
#include "keys/key_folder_search.h"
#include "tests/bitlocker_synth/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders, then writes `size` bytes of 'x' so that only the name and
// the size of each file matter to the search.
void Touch(const std::string& path, std::size_t size = 10)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << std::string(size, 'x');
}

// Within a depth limit of 4, the recovery-key .TXT at the top and keys/old/notes.txt are the only
// text files in reach. The .BEK sits under keys/, and both links lead back to it, so it must still
// appear exactly once. deep.txt sits eight folders down, past the limit, and big.txt is excluded
// by its size.
TEST(KeyFolderSearch, FindsKeyFilesPastDecoysAndLoops)
{
    kb::synth::ScratchFolder dir;
    const std::string root = dir / "stick";
    Touch(root + "/BitLocker Recovery Key 64311DEA-4587-4029-924A-BA299647998E.TXT");
    Touch(root + "/keys/3FD763F9-74C7-4E90-8FA2-1F6A2E2B4E0C.BEK");
    Touch(root + "/keys/old/notes.txt");
    Touch(root + "/photo.jpg");
    // 2u << 20 is 2,097,152 bytes, which the expectations below treat as too large to be a key
    // file.
    Touch(root + "/big.txt", 2u << 20);
    Touch(root + "/a/b/c/d/e/f/g/deep.txt");
    fs::create_directories(root + "/keys/old/loop");
    // Without the visited-folder check, this relative link would let the walk from keys/old/loop
    // climb back into keys/ again and again.
    fs::create_directory_symlink("../..", root + "/keys/old/loop/up");  // back to keys/
    fs::create_directory_symlink(root, root + "/self");
    // The link points at a path that does not exist, so the expected text files leave dangling.txt
    // out.
    fs::create_symlink(root + "/missing", root + "/dangling.txt");
    fs::create_directories(root + "/locked");
    Touch(root + "/locked/hidden.txt");
    // With no permissions the search cannot list the folder, which should count as one unreadable
    // folder and hide hidden.txt.
    fs::permissions(root + "/locked", fs::perms::none);
    const bool canBeLocked = ::geteuid() != 0;  // root reads any folder

    kb::keys::FolderSearchLimits limits;
    limits.maxDepth = 4;
    const kb::keys::FolderSearchResult found = kb::keys::SearchKeyFolder(root, limits);
    // Read access is restored right after the search, before any expectation can end the test, so
    // the folder is not left locked.
    fs::permissions(root + "/locked", fs::perms::owner_all);

    EXPECT_TRUE(found.folderReadable);
    EXPECT_EQ(found.startupKeyFiles, std::vector<std::string>{root + "/keys/3FD763F9-74C7-4E90-8FA2-1F6A2E2B4E0C.BEK"});
    std::vector<std::string> expectedText = {root + "/BitLocker Recovery Key 64311DEA-4587-4029-924A-BA299647998E.TXT",
                                             root + "/keys/old/notes.txt"};
    if (!canBeLocked)
        expectedText.push_back(root + "/locked/hidden.txt");
    // The vectors are compared in order, so the order in which the search reports files is part of
    // what is checked.
    EXPECT_EQ(found.textFiles, expectedText) << "no file twice through a link, none too large or too deep";
    EXPECT_EQ(found.unreadableFolders, canBeLocked ? 1u : 0u);
    // deep.txt is the file beyond maxDepth, so this flag is expected to be set.
    EXPECT_TRUE(found.limitReached) << "the deep folder lay past the depth limit";
}

TEST(KeyFolderSearch, AFolderThatIsNoneFindsNothing)
{
    kb::synth::ScratchFolder dir;
    Touch(dir / "file.txt");
    // A path that names a regular file, and a path that names nothing, both report folderReadable
    // as false.
    EXPECT_FALSE(kb::keys::SearchKeyFolder(dir / "file.txt").folderReadable);
    EXPECT_FALSE(kb::keys::SearchKeyFolder(dir / "missing").folderReadable);
}

}  // namespace
