#pragma once
#include "fve_entries.h"

#include <string>

namespace kb::synth {

// The bytes of a startup-key file as Windows writes it (<key ID>.BEK): a 48-byte metadata header
// whose GUID is the key ID, then a startup-key entry holding an external key (GUID, FILETIME, the
// string "ExternalKey" and the 32-byte key, flags 0x2002), then the volume's GUID in an entry of
// type 0x19 as Windows 11 adds it.
Bytes StartupKeyFileBytes(const Key256& key, const Guid& keyId, const Guid& volumeGuid);

// Writes it to a file; throws std::runtime_error when that fails.
void WriteStartupKeyFile(const std::string& path, const Key256& key, const Guid& keyId, const Guid& volumeGuid);

}  // namespace kb::synth
