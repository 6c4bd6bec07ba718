#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kb::bitlocker {

// Entry (role) types of the FVE metadata.
enum EntryType : std::uint16_t {
    kEntryVmk = 0x0002,
    kEntryFvek = 0x0003,
    kEntryDescription = 0x0007,  // what Windows wrote when it encrypted: computer, drive, date
};

// Value (layout) types.
enum ValueType : std::uint16_t {
    kValueKey = 0x0001,
    kValueString = 0x0002,  // UTF-16LE, NUL-terminated
    kValueStretchKey = 0x0003,
    kValueUseKey = 0x0004,
    kValueAesCcm = 0x0005,
    kValueVmk = 0x0008,
    kValueExternalKey = 0x0009,
};

// VMK protection types (u16 at VMK value +26). The TPM kinds combine the TPM (0x0100), a
// startup key (0x0200) and a PIN (0x0400).
enum ProtectionType : std::uint16_t {
    kProtectionClearKey = 0x0000,  // protection suspended: the key is stored in the clear
    kProtectionTpm = 0x0100,
    kProtectionStartupKey = 0x0200,
    kProtectionTpmStartupKey = 0x0300,
    kProtectionTpmPin = 0x0500,
    kProtectionTpmPinStartupKey = 0x0700,
    kProtectionRecoveryPassword = 0x0800,
    kProtectionSmartCard = 0x1000,
    kProtectionUserPassword = 0x2000,
};

constexpr std::size_t kEntryHeaderSize = 8;

// One entry: 8-byte header (u16 size incl. header, u16 entry type, u16 value type,
// u16 version) and its value, pointing into the metadata buffer.
struct MetadataEntry {
    std::uint16_t entryType = 0;
    std::uint16_t valueType = 0;
    const std::uint8_t* value = nullptr;
    std::size_t valueSize = 0;
};

// Entries back to back in [data, data + size). Entries are unaligned; the walk stops at a size
// below 8 or an entry that would run past the end. Unknown types are returned like any other.
std::vector<MetadataEntry> ParseEntries(const std::uint8_t* data, std::size_t size);

// Entries nested in a value of the types that hold them after a fixed prefix
// (stretch key, use key, VMK, external key); empty for all other value types.
std::vector<MetadataEntry> NestedEntries(const MetadataEntry& entry);

// The protection type of a VMK entry (entry type and value type VMK, its fixed prefix whole);
// nullopt for any other entry.
std::optional<std::uint16_t> VmkProtection(const MetadataEntry& entry);

}  // namespace kb::bitlocker
