/*
 * Makes a BitLocker test image whose decrypted contents are a real NTFS file system. mkntfs
 * formats a 3 MiB image and ntfscp copies three files into it. WriteSyntheticVolume then encrypts
 * that image as the start of a 16 MiB volume with one recovery-password protector. Make stops at
 * the first tool that fails and returns a message naming it, and Image and Files are filled only
 * by Make. RecoveryPassword is static and made from the fixed argument 23.
 */
#include "synthetic_ntfs_volume.h"

#include "tests/bitlocker/volume_files.h"
#include "tests/bitlocker_synth/recovery_password.h"
#include "tests/bitlocker_synth/seeded_bytes.h"
#include "tests/bitlocker_synth/synthetic_volume.h"

#include <cstdlib>
#include <fstream>

namespace {

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Output is thrown away and success means a zero exit status, so a tool that cannot be started
// also counts as failure.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

std::string SyntheticNtfsVolume::RecoveryPassword() { return kb::synth::MakeRecoveryPassword(23); }

std::string SyntheticNtfsVolume::Make(const std::string& folder)
{
    const std::string ntfs = folder + "/plain-ntfs.img";
    if (!Run("truncate -s 3M " + Quoted(ntfs)) ||
        !Run("mkntfs -q -F -Q -s 512 -c 4096 -H 0 -S 0 -p 0 " + Quoted(ntfs)))
        return "mkntfs (package ntfs-3g) could not make an NTFS file system";
    m_files = {{"notes.txt", {'f', 'o', 'u', 'n', 'd', '\n'}},
               {"photo.jpg", std::vector<std::uint8_t>(300000)},
               {"empty.dat", {}}};
    // Only index 1, the 300000-byte photo.jpg, gets seeded bytes. The order of the list above is
    // what makes index 1 that entry.
    kb::synth::SeededBytes(7).Fill(m_files[1].second.data(), m_files[1].second.size());
    for (const auto& [name, bytes] : m_files) {
        const std::string file = folder + "/" + name;
        // ntfscp copies from a host file, so each file is written out first. The temporary stream
        // is flushed and closed at the end of this statement, before ntfscp runs.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!Run("ntfscp -f " + Quoted(ntfs) + " " + Quoted(file) + " " + Quoted(name)))
            return "ntfscp (package ntfs-3g) could not copy " + name + " into the NTFS";
    }
    kb::synth::SyntheticVolumeSettings settings;
    settings.volumeSize = 16 << 20;  // the BitLocker metadata lies past the file system's end
    settings.protectors = {kb::synth::Protector::Recovery(RecoveryPassword())};
    const std::vector<std::uint8_t> plain = ReadFileBytes(ntfs, 0, FileSize(ntfs));
    settings.plaintext = [plain](std::uint64_t offset, std::uint8_t* out, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            out[i] = offset + i < plain.size() ? plain[offset + i] : 0;
    };
    m_image = folder + "/ntfs-volume.img";
    kb::synth::WriteSyntheticVolume(settings, m_image);
    return {};
}
