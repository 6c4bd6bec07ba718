/*
 * Turns stat results into FileIdentity values. IdentifyFile follows a path with stat and
 * IdentifyOpenFile uses fstat on a handle. Both share IdentityOf, so an identity taken from a name
 * and one taken from a handle compare field by field.
 */
#include "file_identity.h"

#include "last_error.h"

#include <cerrno>
#include <sys/stat.h>

namespace kb::platform {

namespace {

FileKind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISBLK(mode))
        return FileKind::BlockDevice;
    if (S_ISFIFO(mode))
        return FileKind::NamedPipe;
    // Character devices and sockets, among others, fall under Other.
    return FileKind::Other;
}

FileIdentity IdentityOf(const struct stat& st)
{
    FileIdentity identity;
    identity.kind = KindOf(st.st_mode);
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    // specialDevice is zero for everything but block devices, so it only tells block devices
    // apart.
    identity.specialDevice = S_ISBLK(st.st_mode) ? st.st_rdev : 0;
    return identity;
}

}  // namespace

bool IdentifyFile(const char* path, FileIdentity* identity)
{
    struct stat st {};
    if (::stat(path, &st) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    *identity = IdentityOf(st);
    return true;
}

bool IdentifyOpenFile(NativeHandle handle, FileIdentity* identity)
{
    struct stat st {};
    if (::fstat(handle, &st) != 0) {
        SetLastErrorFromErrno(errno);
        return false;
    }
    *identity = IdentityOf(st);
    return true;
}

}  // namespace kb::platform
