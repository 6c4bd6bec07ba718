/*
 * Words each mount and unmount outcome in Chinese and English, and tells which outcomes are
 * refusals of the mount point the user named.
 */
#include "recovery/mount_outcome.h"

namespace kb::recovery {

namespace {

struct Row {
    MountOutcome outcome;
    OutcomeText text;
};

// One row per MountOutcome, found by linear search. The two faces need not use the same
// placeholders: Unmounted's Chinese words leave out %1, which FillText then never uses.
// VolumeNotOpened is only %2 in both faces.
constexpr Row kRows[] = {
    {MountOutcome::Mounted,
     {"%3文件系统已只读挂载到 %1", "%3 file system mounted read-only at %1 until unmounted or interrupted"}},
    {MountOutcome::ImageMounted,
     {"解密后的卷已只读显示为 %1", "the decrypted volume is %1, read-only, until unmounted or interrupted"}},
    {MountOutcome::MountPointMissing, {"挂载点 %1 不存在", "the mount point %1 does not exist"}},
    {MountOutcome::MountPointNotFolder, {"挂载点 %1 不是文件夹", "the mount point %1 is not a folder"}},
    {MountOutcome::MountPointNotEmpty, {"挂载点 %1 不是空文件夹", "the mount point %1 is not an empty folder"}},
    {MountOutcome::MountPointInUse, {"%1 上已挂载了文件系统", "something is mounted at %1 already"}},
    {MountOutcome::NoFuse,
     {"无法使用FUSE(%2),请安装fuse3软件包并以管理员身份运行",
      "FUSE cannot be used here: %2; install the package fuse3 and run as root"}},
    {MountOutcome::VolumeNotOpened, {"%2", "%2"}},
    {MountOutcome::NoPrivateFolder,
     {"无法创建挂载用的临时文件夹", "no private folder could be made in /run or /tmp"}},
    {MountOutcome::FuseMountFailed,
     {"无法挂载解密后的卷(%2),请以管理员身份运行", "the decrypted volume could not be mounted at %1: %2"}},
    {MountOutcome::ImageUnreadable,
     {"无法读取卷的起始扇区(源磁盘有坏扇区)", "the volume's first sectors cannot be read (unreadable source sectors)"}},
    {MountOutcome::UnknownFileSystem,
     {"卷中没有可挂载的文件系统(NTFS、FAT或exFAT),可先解密为镜像文件",
      "the volume holds no NTFS, FAT or exFAT file system; --raw shows its decrypted image"}},
    {MountOutcome::DriverMissing,
     {"本机没有%3文件系统的驱动,请安装%4软件包", "no driver for %3 file systems here; install the package %4"}},
    {MountOutcome::FileSystemMountFailed,
     {"%3文件系统无法挂载:%2", "the %3 file system could not be mounted: %2"}},
    {MountOutcome::Unmounted, {"已卸载", "unmounted %1"}},
    {MountOutcome::NotMountedHere,
     {"%1 上没有本程序挂载的卷", "nothing this program mounted is at %1"}},
    {MountOutcome::UnmountBusy,
     {"卷正在使用中(有程序打开了其中的文件或文件夹),请关闭后再卸载",
      "%1 is in use (a program has a file or folder in it open); close it and unmount again"}},
    {MountOutcome::UnmountFailed, {"无法卸载:%2", "%1 could not be unmounted: %2"}},
};

}  // namespace

const OutcomeText* MountOutcomeText(MountOutcome outcome)
{
    // A MountOutcome value without a row here gives nullptr.
    return FindText(kRows, &Row::outcome, outcome);
}

bool IsMountPointRefusal(MountOutcome outcome)
{
    // Five values count: the four checks on a folder named for mounting, and NotMountedHere for a
    // folder named for unmounting. Every other outcome returns false.
    return outcome == MountOutcome::MountPointMissing || outcome == MountOutcome::MountPointNotFolder ||
           outcome == MountOutcome::MountPointNotEmpty || outcome == MountOutcome::MountPointInUse ||
           outcome == MountOutcome::NotMountedHere;
}

}  // namespace kb::recovery
