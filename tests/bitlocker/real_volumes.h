#pragma once
#include <map>
#include <string>

#include "test_volumes.h"
#include "tests/bitlocker_synth/scratch_folder.h"

// The four real Windows volumes of the shared test data, by name.
extern const char* const kRealVolumeNames[4];

// Decompressed once per test program into a scratch folder that lives until it ends.
class RealVolumes
{
public:
    static RealVolumes& Get();
    bool Available() const { return !m_images.empty(); }
    const TestVolume& Info(const std::string& name) const { return m_info.at(name); }
    const std::string& Image(const std::string& name) const { return m_images.at(name); }

private:
    RealVolumes();

    kb::synth::ScratchFolder m_scratch;
    std::map<std::string, TestVolume> m_info;
    std::map<std::string, std::string> m_images;
};

#define SKIP_WITHOUT_REAL_VOLUMES()                                                              \
    if (RealVolumes::Get().Available()) {                                                        \
    } else                                                                                       \
        GTEST_SKIP() << "KESTRIN_TEST_VOLUMES is not set or its volumes cannot be decompressed; "    \
                    "the real-volume tests are skipped"
