#pragma once
#include "platform/disk_queries.h"

#include <string>

// Size of the caller's description buffer; the text holds at most 254 characters.
constexpr int kDiskDescriptionBufferSize = 255;

// "vendor product serial" for removable media, the product alone otherwise, strings as the device
// reports them (absent ones empty), cut to 254 characters.
std::string FormatDiskDescription(const kb::platform::DiskDescriptor& descriptor);

// Writes the description of disk n into text (kDiskDescriptionBufferSize bytes). False, with text
// unchanged, when text is null or the disk cannot be opened or queried.
bool GetDiskDescription(int n, char* text);
