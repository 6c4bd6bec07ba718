/*
 * Reads the test volumes' descriptions from images.conf in the folder that KESTRIN_TEST_VOLUMES
 * names, and unpacks their compressed images. Both return empty results when the variable is unset
 * or empty.
 */
#include "test_volumes.h"

#include <cstdlib>
#include <fstream>

std::string TestVolumesFolder()
{
    const char* folder = std::getenv("KESTRIN_TEST_VOLUMES");
    // A variable that is set but empty gives the same empty result as an unset one.
    return folder != nullptr ? folder : "";
}

std::map<std::string, TestVolume> LoadTestVolumes()
{
    std::map<std::string, TestVolume> volumes;
    const std::string folder = TestVolumesFolder();
    if (folder.empty())
        return volumes;
    // A missing file makes the first getline fail, so an empty map comes back.
    std::ifstream in(folder + "/images.conf");
    std::string line, section;
    while (std::getline(in, line)) {
        // A section line has at least three characters; "[]" is ignored because it has no '='.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            // Makes an entry even for a section with no keys; a repeated section adds to the same
            // entry.
            volumes[section].name = section;
            continue;
        }
        const auto eq = line.find('=');
        // Lines before the first section, and lines with no '=', are skipped.
        if (section.empty() || eq == std::string::npos)
            continue;
        // Splits at the first '=', so values may contain '='. Nothing is trimmed, and unknown keys
        // are ignored.
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        TestVolume& v = volumes[section];
        if (key == "RP")
            v.recoveryPassword = value;
        else if (key == "PW")
            v.userPassword = value;
        else if (key == "SHA256SUM")
            v.sha256 = value;
        else if (key == "UUID")
            v.uuid = value;
        else if (key == "GUID")
            v.guid = value;
        else if (key == "CIPHER")
            v.cipher = value;
        else if (key == "RP_VMK_GUID")
            v.recoveryProtectorGuid = value;
        else if (key == "PW_VMK_GUID")
            v.passwordProtectorGuid = value;
    }
    return volumes;
}

std::string DecompressTestVolume(const std::string& name, const std::string& dir)
{
    const std::string folder = TestVolumesFolder();
    if (folder.empty())
        return {};
    const std::string out = dir + "/" + name + ".img";
    // cp --sparse keeps the 100 MiB images cheap on disk.
    const std::string cmd = "xz -dc '" + folder + "/" + name + ".img.xz' | cp --sparse=always /dev/stdin '" + out + "'";
    if (std::system(cmd.c_str()) != 0)
        return {};
    return out;
}
