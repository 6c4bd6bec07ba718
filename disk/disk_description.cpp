#include "disk/disk_description.h"

#include <cstdio>
#include <cstring>

using namespace kb::platform;

std::string FormatDiskDescription(const DiskDescriptor& d)
{
    std::string text = d.removableMedia ? d.vendorId + " " + d.productId + " " + d.serialNumber : d.productId;
    if (text.size() > kDiskDescriptionBufferSize - 1)
        text.resize(kDiskDescriptionBufferSize - 1);
    return text;
}

bool GetDiskDescription(int n, char* text)
{
    if (text == nullptr)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "\\\\.\\physicaldrive%d", n);
    const NativeHandle handle = OpenFile(path, Access::QueryOnly, Disposition::OpenExisting);
    if (handle == kInvalidHandle)
        return false;
    DiskDescriptor descriptor;
    const bool ok = QueryDiskDescriptor(handle, &descriptor);
    CloseFile(handle);
    if (!ok)
        return false;
    const std::string description = FormatDiskDescription(descriptor);
    std::memcpy(text, description.c_str(), description.size() + 1);
    return true;
}
