#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A synthetic BitLocker volume whose plaintext is an NTFS file system made by mkntfs holding a
// few files (copied in with ntfscp; both of the package ntfs-3g). The file system ends before the
// volume's BitLocker metadata, which a decryption gives as zeros.
class SyntheticNtfsVolume
{
public:
    // Makes it in the folder; empty when made, else why not.
    std::string Make(const std::string& folder);

    const std::string& Image() const { return m_image; }
    static std::string RecoveryPassword();
    // Names and contents of the files in the file system's root.
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& Files() const { return m_files; }

private:
    std::string m_image;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> m_files;
};
