#pragma once
#include <map>
#include <string>

// The real BitLocker volumes of the shared test data, found through KESTRIN_TEST_VOLUMES.
struct TestVolume {
    std::string name;
    std::string recoveryPassword;
    std::string userPassword;
    std::string sha256;
    std::string uuid;  // serial of the decrypted file system, as images.conf writes it
    std::string guid;  // the volume GUID
    std::string cipher;
    std::string recoveryProtectorGuid;  // RP_VMK_GUID
    std::string passwordProtectorGuid;  // PW_VMK_GUID
};

// Empty when KESTRIN_TEST_VOLUMES is not set; callers skip and say so.
std::string TestVolumesFolder();

// The sections of images.conf, by image name.
std::map<std::string, TestVolume> LoadTestVolumes();

// Decompresses <name>.img.xz into dir (sparse) and returns the image's path; empty on failure.
std::string DecompressTestVolume(const std::string& name, const std::string& dir);
