// A volume's information is read while the user picks a source: it opens only a disk or an image
// file and answers at once for anything else, a named pipe above all (opening one for reading
// waits for a writer).
#include "recovery/volume_info_reading.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto kGuard = std::chrono::seconds(60);  // a guard against hanging, not a measurement

class ScratchDir
{
public:
    ScratchDir()
    {
        char name[] = "/tmp/kb-clear-key-XXXXXX";
        m_path = ::mkdtemp(name) != nullptr ? name : "";
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

TEST(VolumeInfoReading, SourcesThatAreNoDiskOrImageAnswerWithoutBeingOpened)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::string pipe = dir.Path() + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string source;
        bool notFileOrDevice;
    };
    const Case cases[] = {{pipe, true}, {dir.Path(), true}, {dir.Path() + "/missing.img", false}, {"", false}};
    for (const Case& c : cases) {
        const std::string& source = c.source;
        SCOPED_TRACE(source);
        auto answer = std::async(std::launch::async, [&] { return kb::recovery::ReadVolumeInfoAt(source, 0); });
        if (answer.wait_for(kGuard) != std::future_status::ready) {
            // It is waiting in the pipe's open: give it a writer that closes at once, so it ends.
            const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            ADD_FAILURE() << "the check waited on " << source;
        }
        const kb::recovery::VolumeInfoAt read = answer.get();
        EXPECT_FALSE(read.opened);
        EXPECT_EQ(read.notFileOrDevice, c.notFileOrDevice);
        EXPECT_FALSE(read.info.has_value());
    }
}
