// The output image: written aside, put in place only when complete.
#include "bitlocker/byte_places.h"
#include "bitlocker/disk_extent.h"
#include "bitlocker/output_image.h"
#include "buffered_io_only.h"
#include "platform/direct_io.h"
#include "tests/bitlocker_synth/scratch_folder.h"
#include "volume_files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kb::bitlocker;
using kb::synth::NamesIn;
using kb::synth::ScratchFolder;

namespace {

// kExisting stands in the output path before a run, so each case can see whether the old file
// survives.
const std::vector<std::uint8_t> kImage(4096, 0xC3);
const std::string kExisting = "an image the user already has";

TEST(OutputImage, AnUnfinishedImageLeavesNothingAndTheOldFileAsItWas)
{
    ScratchFolder folder;
    const std::string path = folder / "out.img";
    WriteTextFile(path, kExisting);
    {
        OutputImage output;
        // The last argument is the image length in bytes; only half of it is written before the
        // scope ends.
        ASSERT_EQ(output.Create(path, FileIdentity{}, 0, kImage.size()), kResultDone);
        ASSERT_TRUE(output.Write(kImage.data(), kImage.size() / 2));
        // Two names: out.img, still holding the old text, and the temporary being written.
        EXPECT_EQ(NamesIn(folder.Path()).size(), 2u) << "the image is written under a temporary name";
        EXPECT_EQ(ReadTextFile(path), kExisting);
    }  // stopped or failed: never committed
    // Destroying the OutputImage without Commit removes the temporary and leaves out.img
    // untouched.
    EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"out.img"});
    EXPECT_EQ(ReadTextFile(path), kExisting);
}

TEST(OutputImage, CommitPutsTheWholeImageInPlace)
{
    ScratchFolder folder;
    const std::string path = folder / "out.img";
    WriteTextFile(path, kExisting);
    OutputImage output;
    ASSERT_EQ(output.Create(path, FileIdentity{}, 0, kImage.size()), kResultDone);
    ASSERT_TRUE(output.Write(kImage.data(), kImage.size()));
    ASSERT_EQ(output.Commit(), kResultDone);
    EXPECT_EQ(ReadFileBytes(path, 0, 2 * kImage.size()), kImage);
    EXPECT_EQ(NamesIn(folder.Path()), std::set<std::string>{"out.img"});
}

// Direct writes take only aligned memory, positions and lengths: a chunk of any other shape, and
// whatever follows it, goes through the page cache, and the image holds every byte in order.
TEST(OutputImage, WritesOfEveryShapeLandInOrderByEitherPath)
{
    // Byte i is i*31 + i/4096 (mod 256). Without the i/4096 term every 256 bytes would repeat, so
    // every 4 KiB page would match; with it, byte 0 is 0 and byte 4096 is 1, so a page written in
    // the wrong place shows.
    const kb::platform::AlignedBuffer memory = kb::platform::AllocateAligned(64u << 10);
    ASSERT_TRUE(memory);
    for (std::size_t i = 0; i < (64u << 10); ++i)
        memory[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
    struct Piece {
        std::size_t from, size;
    };
    // Aligned; aligned again; memory off alignment; aligned after that; a 512-byte tail.
    const Piece pieces[] = {{0, 16384}, {16384, 8192}, {24577, 4096}, {32768, 4096}, {40960, 512}};
    // Two passes over the same pieces. In the second, a BufferedIoOnly lives in the optional for
    // the whole iteration, so every write of that pass runs under it.
    for (const bool bufferedOnly : {false, true}) {
        SCOPED_TRACE(bufferedOnly ? "buffered writes only" : "direct writes");
        std::optional<BufferedIoOnly> buffered;
        if (bufferedOnly)
            buffered.emplace();
        ScratchFolder folder;
        const std::string path = folder / "out.img";
        std::vector<std::uint8_t> expected;
        for (const Piece& piece : pieces)
            expected.insert(expected.end(), memory.get() + piece.from, memory.get() + piece.from + piece.size);
        OutputImage output;
        ASSERT_EQ(output.Create(path, FileIdentity{}, 0, expected.size()), kResultDone);
        for (const Piece& piece : pieces)
            ASSERT_TRUE(output.Write(memory.get() + piece.from, piece.size));
        ASSERT_EQ(output.Commit(), kResultDone);
        EXPECT_EQ(FileSize(path), expected.size());
        EXPECT_EQ(ReadFileBytes(path, 0, expected.size()), expected);
    }
}

TEST(OutputImage, ALongestFileNameStillGetsItsTemporaryName)
{
    ScratchFolder folder;
    // 251 + 4 = 255 bytes, the longest name a folder entry takes. A temporary name cannot be this
    // name with more appended, so Create must still find one that fits.
    const std::string path = folder / (std::string(251, 'n') + ".img");  // 255 bytes, NAME_MAX
    OutputImage output;
    ASSERT_EQ(output.Create(path, FileIdentity{}, 0, kImage.size()), kResultDone);
    ASSERT_TRUE(output.Write(kImage.data(), kImage.size()));
    ASSERT_EQ(output.Commit(), kResultDone);
    EXPECT_EQ(FileSize(path), kImage.size());
}

TEST(OutputImage, FoldersAndMissingFoldersAreNotWritable)
{
    ScratchFolder folder;
    OutputImage intoFolder, intoMissingFolder, unnamed;
    // Each with the system's error a caller names.
    EXPECT_EQ(intoFolder.Create(folder.Path(), FileIdentity{}, 0, 1), WithSystemError(kResultOutputNotWritable, EISDIR));
    EXPECT_EQ(intoMissingFolder.Create(folder / "no/such/out.img", FileIdentity{}, 0, 1),
              WithSystemError(kResultOutputNotWritable, ENOENT));
    EXPECT_EQ(unnamed.Create(folder.Path() + "/", FileIdentity{}, 0, 1), WithSystemError(kResultOutputNotWritable, EISDIR));
    // None of the three refusals leaves anything in the folder.
    EXPECT_TRUE(NamesIn(folder.Path()).empty());
}

// A run in another process that has begun its image and then waits, until the test kills it.
class ChildRun
{
public:
    // The child reports over a pipe whether Create and a half write succeeded. If pipe or fork
    // fails, m_pid is not positive and Begun() stays false.
    explicit ChildRun(const std::string& path)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            OutputImage output;
            const char begun = output.Create(path, FileIdentity{}, 0, kImage.size()) == kResultDone &&
                                       output.Write(kImage.data(), kImage.size() / 2)
                                   ? 'y'
                                   : 'n';
            (void)!::write(ready[1], &begun, 1);
            // The child never returns, so it runs no destructors: its OutputImage stays
            // half-written, and only SIGKILL ends it.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char begun = 'n';
        m_begun = m_pid > 0 && ::read(ready[0], &begun, 1) == 1 && begun == 'y';
        ::close(ready[0]);
    }
    ~ChildRun() { Kill(); }

    bool Begun() const { return m_begun; }
    void Kill()
    {
        // Kill sets m_pid to -1 once done, so an explicit Kill followed by the destructor kills
        // and reaps only once.
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_begun = false;
};

TEST(OutputImage, TemporariesOfKilledRunsGoButALiveRunKeepsItsOwnAndItsName)
{
    ScratchFolder folder;
    const std::string path = folder / "out.img";
    // A temporary belonging to a different output. Cleanup done for out.img must leave it alone.
    const std::string otherOutputs = ".other.img.partial-Ab12Cd";
    WriteTextFile(folder / otherOutputs, "another output's temporary");

    ChildRun killed(path);
    ASSERT_TRUE(killed.Begun());
    killed.Kill();
    std::set<std::string> names = NamesIn(folder.Path());
    ASSERT_EQ(names.size(), 2u) << "SIGKILL leaves the temporary behind";
    names.erase(otherOutputs);
    // With the other output's name erased, the only name left is the killed run's temporary.
    const std::string killedTemporary = *names.begin();

    ChildRun live(path);
    ASSERT_TRUE(live.Begun());
    {
        // While the live child holds its run, both the up-front check and a second Create refuse
        // with kResultOutputInUse.
        EXPECT_EQ(OutputImage::CheckBeforeRun(path), kResultOutputInUse);
        OutputImage beside;
        EXPECT_EQ(beside.Create(path, FileIdentity{}, 0, kImage.size()), kResultOutputInUse);
    }
    names = NamesIn(folder.Path());
    // The refused Create still removed the killed run's temporary, but it kept the live run's
    // temporary and its name.
    EXPECT_EQ(names.size(), 2u) << "only the live run's temporary and the other output's are left";
    EXPECT_EQ(names.count(killedTemporary), 0u);
    EXPECT_EQ(names.count(otherOutputs), 1u);

    live.Kill();
    OutputImage next;
    ASSERT_EQ(next.Create(path, FileIdentity{}, 0, kImage.size()), kResultDone);
    ASSERT_TRUE(next.Write(kImage.data(), kImage.size()));
    ASSERT_EQ(next.Commit(), kResultDone);
    // Once the live run is killed, a new run succeeds, and its cleanup also takes that run's
    // leftover temporary.
    EXPECT_EQ(NamesIn(folder.Path()), (std::set<std::string>{"out.img", otherOutputs}));
    EXPECT_EQ(ReadFileBytes(path, 0, 2 * kImage.size()), kImage);
}

TEST(OutputImage, ANameTheFolderCannotTakeIsRefusedBeforeAnythingIsMade)
{
    ScratchFolder folder;
    // 296 + 4 = 300 bytes, beyond the 255 a name may hold.
    const std::string path = folder / (std::string(296, 'n') + ".img");
    EXPECT_EQ(OutputImage::CheckBeforeRun(path), kResultOutputNameTooLong);
    OutputImage output;
    EXPECT_EQ(output.Create(path, FileIdentity{}, 0, kImage.size()), kResultOutputNameTooLong);
    EXPECT_TRUE(NamesIn(folder.Path()).empty());
}

// A sysfs tree as the kernel lays it out: /sys/dev/block/<maj>:<min> links to the device's
// folder, and a partition's folder sits inside its disk's.
class FakeSysfs
{
public:
    FakeSysfs()
    {
        // A 2000000-sector disk. sdb1 starts at sector 2048 and holds 409600 sectors; sdb2 starts
        // at 411648 = 2048 + 409600, right where sdb1 ends.
        AddDevice("devices/sdb", "8:16", 2000000, -1);
        AddDevice("devices/sdb/sdb1", "8:17", 409600, 2048);
        AddDevice("devices/sdb/sdb2", "8:18", 204800, 411648);
    }
    std::string Root() const { return m_folder.Path(); }

private:
    // A negative start marks a whole disk, which gets no partition or start file. Sizes and starts
    // are written in 512-byte sectors, each followed by a newline, as sysfs gives them.
    void AddDevice(const std::string& folder, const std::string& number, std::uint64_t sectors, long start)
    {
        const std::string path = m_folder / folder;
        std::filesystem::create_directories(path);
        WriteTextFile(path + "/dev", number + "\n");
        WriteTextFile(path + "/size", std::to_string(sectors) + "\n");
        if (start >= 0) {
            WriteTextFile(path + "/partition", "1\n");
            WriteTextFile(path + "/start", std::to_string(start) + "\n");
        }
        std::filesystem::create_directories(m_folder / "dev/block");
        // The link sits in dev/block, so "../../" climbs back to the root. For example,
        // dev/block/8:17 resolves to devices/sdb/sdb1.
        std::filesystem::create_directory_symlink("../../" + folder, m_folder / ("dev/block/" + number));
    }

    ScratchFolder m_folder;
};

// A file identity with only the kind and the device number set, as PlacesOf is given it here.
FileIdentity BlockDevice(std::uint64_t number)
{
    FileIdentity device;
    device.kind = kb::platform::FileKind::BlockDevice;
    device.specialDevice = number;
    return device;
}

TEST(DiskExtent, PartitionsAreMappedOntoTheirDisk)
{
    const FakeSysfs sysfs;
    const auto disk = BlockDeviceExtent(makedev(8, 16), sysfs.Root());
    const auto first = BlockDeviceExtent(makedev(8, 17), sysfs.Root());
    const auto second = BlockDeviceExtent(makedev(8, 18), sysfs.Root());
    ASSERT_TRUE(disk && first && second);
    EXPECT_EQ(disk->disk, makedev(8, 16));
    EXPECT_EQ(disk->start, 0u);
    EXPECT_EQ(disk->size, 2000000ull * 512);
    EXPECT_EQ(first->disk, makedev(8, 16));
    // Sectors become bytes: 2048 * 512 = 1048576, so sdb1 spans bytes 1048576 to 210763776.
    EXPECT_EQ(first->start, 2048ull * 512);
    EXPECT_EQ(first->size, 409600ull * 512);
    EXPECT_FALSE(BlockDeviceExtent(makedev(8, 32), sysfs.Root())) << "unknown devices are not guessed";

    // A volume found on the whole disk inside the first partition's area, and one after it.
    const auto places = [&sysfs](std::uint64_t device, std::uint64_t start, std::uint64_t size) {
        return PlacesOf(BlockDevice(device), start, size, sysfs.Root());
    };
    // insideFirst starts 4096 bytes into sdb1's area, on the whole disk. afterBoth starts at
    // (411648 + 204800) * 512 = 315621376, the end of sdb2.
    const auto insideFirst = places(makedev(8, 16), first->start + 4096, 1 << 20);
    const auto afterBoth = places(makedev(8, 16), second->start + second->size, 1 << 20);
    EXPECT_TRUE(ShareAByte(places(makedev(8, 17), 0, UINT64_MAX), insideFirst));
    EXPECT_TRUE(ShareAByte(places(makedev(8, 16), 0, UINT64_MAX), insideFirst));
    EXPECT_FALSE(ShareAByte(places(makedev(8, 18), 0, UINT64_MAX), insideFirst));
    EXPECT_FALSE(ShareAByte(places(makedev(8, 17), 0, UINT64_MAX), afterBoth));
    // sdb1 ends at byte 210763776, exactly where sdb2 begins, so the two share no byte.
    EXPECT_FALSE(ShareAByte(places(makedev(8, 17), 0, UINT64_MAX), places(makedev(8, 18), 0, UINT64_MAX)))
        << "adjacent partitions do not overlap";
    // 8:32 is absent from the tree, so even the same numbers on it are not taken to be sdb1's
    // bytes.
    EXPECT_FALSE(ShareAByte(places(makedev(8, 32), first->start, first->size), places(makedev(8, 17), 0, UINT64_MAX)))
        << "another disk";
}

}  // namespace
