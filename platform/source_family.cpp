#include "source_family.h"

#include "loop_device.h"
#include "output_file.h"
#include "sysfs.h"

#include <optional>
#include <vector>

namespace kb::platform {

namespace {

// A loop device and the file or device behind it.
struct LoopOver {
    std::uint64_t loop = 0;
    FileIdentity backing;
};

// A block device is the same whatever node names it; a file is its inode.
bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    if (a.kind != b.kind)
        return false;
    return a.kind == FileKind::BlockDevice ? a.specialDevice == b.specialDevice
                                           : a.device == b.device && a.inode == b.inode;
}

FileIdentity BlockDevice(std::uint64_t device)
{
    FileIdentity identity;
    identity.kind = FileKind::BlockDevice;
    identity.specialDevice = device;
    return identity;
}

// Walks the relations sysfs shows; see the header for which it follows.
class FamilyWalk
{
public:
    explicit FamilyWalk(const std::string& sysfs) : m_sysfs(sysfs), m_loops(Loops()) {}

    // Takes what in, and everything that comes with it.
    void Walk(const FileIdentity& what)
    {
        Add(what);
        while (!m_pending.empty()) {
            const FileIdentity next = m_pending.back();
            m_pending.pop_back();
            if (next.kind == FileKind::BlockDevice)
                ExpandDevice(next.specialDevice);
            else
                ExpandFile(next);
        }
    }

    std::set<std::uint64_t> devices;  // the family's devices, holders of its files among them
    std::set<std::pair<std::uint64_t, std::uint64_t>> files;

private:
    void Add(const FileIdentity& what)
    {
        if (what.kind == FileKind::BlockDevice && m_expanded.insert(what.specialDevice).second) {
            devices.insert(what.specialDevice);
            m_pending.push_back(what);
        } else if (what.kind == FileKind::Regular && files.insert({what.device, what.inode}).second) {
            m_pending.push_back(what);
        }
    }

    void ExpandDevice(std::uint64_t device)
    {
        const std::uint64_t disk = DiskOf(device);
        Add(BlockDevice(disk));
        for (const std::uint64_t partition : PartitionsOf(disk))
            Add(BlockDevice(partition));
        for (const char* relation : {"/holders", "/slaves"})
            for (const std::uint64_t related : Named(SysfsDeviceFolder(device, m_sysfs) + relation))
                Add(BlockDevice(related));
        if (const std::optional<FileIdentity> backing = BackingOf(device))
            Add(*backing);
        AddLoopsOver(BlockDevice(device));
    }

    void ExpandFile(const FileIdentity& file)
    {
        AddLoopsOver(file);
        AddHolderOf(file.device);
    }

    void AddLoopsOver(const FileIdentity& what)
    {
        for (const LoopOver& loop : m_loops)
            if (SameFile(loop.backing, what))
                Add(BlockDevice(loop.loop));
    }

    // The device a file of the family lives on, and what that device lies on in turn; its
    // partitions and the partitions beside it hold other files.
    void AddHolderOf(std::uint64_t device)
    {
        if (!m_holders.insert(device).second)
            return;
        devices.insert(device);
        AddHolderOf(DiskOf(device));
        for (const std::uint64_t slave : Named(SysfsDeviceFolder(device, m_sysfs) + "/slaves"))
            AddHolderOf(slave);
        if (const std::optional<FileIdentity> backing = BackingOf(device)) {
            if (backing->kind == FileKind::BlockDevice)
                AddHolderOf(backing->specialDevice);
            else
                Add(*backing);
        }
    }

    // A partition's whole disk; any other device is its own.
    std::uint64_t DiskOf(std::uint64_t device) const
    {
        const std::string folder = SysfsDeviceFolder(device, m_sysfs);
        std::uint64_t number = 0, disk = 0;
        if (ReadSysfsNumber(folder + "/partition", &number) && ReadSysfsDeviceNumber(folder + "/../dev", &disk))
            return disk;
        return device;
    }

    // A whole disk's partitions: the folders inside its own that have a partition number.
    std::vector<std::uint64_t> PartitionsOf(std::uint64_t disk) const
    {
        const std::string folder = SysfsDeviceFolder(disk, m_sysfs);
        std::vector<std::uint64_t> partitions;
        for (const std::string& name : NamesInFolder(folder.c_str())) {
            std::uint64_t number = 0, device = 0;
            if (ReadSysfsNumber(folder + "/" + name + "/partition", &number) &&
                ReadSysfsDeviceNumber(folder + "/" + name + "/dev", &device))
                partitions.push_back(device);
        }
        return partitions;
    }

    // The devices a sysfs folder of links names (holders/, slaves/).
    std::vector<std::uint64_t> Named(const std::string& folder) const
    {
        std::vector<std::uint64_t> devices;
        for (const std::string& name : NamesInFolder(folder.c_str())) {
            std::uint64_t device = 0;
            if (ReadSysfsDeviceNumber(m_sysfs + "/class/block/" + name + "/dev", &device))
                devices.push_back(device);
        }
        return devices;
    }

    std::optional<FileIdentity> BackingOf(std::uint64_t device) const
    {
        for (const LoopOver& loop : m_loops)
            if (loop.loop == device)
                return loop.backing;
        return std::nullopt;
    }

    // Every loop device that has a file or device behind it now.
    std::vector<LoopOver> Loops() const
    {
        std::vector<LoopOver> loops;
        for (const std::string& name : NamesInFolder((m_sysfs + "/block").c_str())) {
            LoopOver loop;
            LoopBacking backing;
            if (name.compare(0, 4, "loop") == 0 &&
                ReadSysfsDeviceNumber(m_sysfs + "/block/" + name + "/dev", &loop.loop) &&
                ReadLoopBacking(loop.loop, &backing, m_sysfs) && IdentifyFile(backing.file.c_str(), &loop.backing))
                loops.push_back(loop);
        }
        return loops;
    }

    const std::string m_sysfs;
    const std::vector<LoopOver> m_loops;
    std::vector<FileIdentity> m_pending;
    std::set<std::uint64_t> m_expanded;  // devices whose relations have been followed
    std::set<std::uint64_t> m_holders;   // devices followed only down to what they lie on
};

}  // namespace

SourceFamily SourceFamily::Of(const FileIdentity& source, const std::string& sysfs)
{
    FamilyWalk walk(sysfs);
    walk.Walk(source);
    SourceFamily family;
    family.m_devices = std::move(walk.devices);
    family.m_files = std::move(walk.files);
    return family;
}

bool SourceFamily::Includes(const FileIdentity& output) const
{
    if (output.kind == FileKind::BlockDevice)
        return m_devices.count(output.specialDevice) != 0;
    if (output.kind == FileKind::Regular)
        return m_files.count({output.device, output.inode}) != 0;
    return false;
}

}  // namespace kb::platform
