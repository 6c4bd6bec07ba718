#pragma once
#include "base/kb_types.h"

// One volume a scan found, as the scanner reported it.
struct ScanFind {
    DWORDLONG startSector = 0;
    BYTE type = 0;
    DWORDLONG sizeBytes = 0;
    bool fromMetadata = false;       // its header is gone: found by a metadata copy
    DWORDLONG metadataPosition = 0;  // that copy's device byte, when fromMetadata
};
