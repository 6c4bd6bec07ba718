// The programs find their decryption library and help file beside themselves in a build folder and
// in the package's layout (/usr/bin, /usr/lib/kestrin-bitlocker, /usr/share/kestrin-bitlocker) under
// any root, never through the loader's search path.
#include "platform/installed_files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using kb::platform::DecryptLibraryPath;
using kb::platform::HelpFilePath;

namespace {

// Used to build both the placed path and the expected path, so the tests only need the two to
// agree on the name.
const std::string kHelp = "KestrinBitLocker分区恢复软件使用帮助.chm";

// A root folder with usr/bin (the program's folder) and work (the current folder).
class Root
{
public:
    // The folder name carries the process id so that concurrent test processes do not share a
    // root. Any leftover from an earlier run is wiped before usr/bin and work are created.
    Root() : m_path(fs::temp_directory_path() / ("kb-installed-" + std::to_string(::getpid())))
    {
        fs::remove_all(m_path);
        fs::create_directories(Program());
        fs::create_directories(Work());
    }
    // Removing the whole tree means each case in a loop, which builds its own Root, starts from an
    // empty folder.
    ~Root() { fs::remove_all(m_path); }
    fs::path Program() const { return m_path / "usr/bin"; }
    fs::path Work() const { return m_path / "work"; }
    std::string At(const std::string& relative) const { return (m_path / relative).string(); }
    // Parent folders are created first because cases place files several levels deep. The one-byte
    // content only makes the file exist.
    void Place(const std::string& relative) const
    {
        fs::create_directories(fs::path(At(relative)).parent_path());
        std::ofstream(At(relative)) << "x";
    }

private:
    fs::path m_path;
};

// present lists the files created before the call. found is the path the call must return,
// including when nothing is present.
struct Case {
    const char* name;
    std::vector<std::string> present;  // relative to the root
    std::string found;
};

}  // namespace

TEST(InstalledFiles, DecryptLibraryBesideTheProgramThenInItsPrivateFolder)
{
    const Case cases[] = {
        {"build folder", {"usr/bin/libdisk.so"}, "usr/bin/libdisk.so"},
        {"installed", {"usr/lib/kestrin-bitlocker/libdisk.so"}, "usr/lib/kestrin-bitlocker/libdisk.so"},
        {"both", {"usr/bin/libdisk.so", "usr/lib/kestrin-bitlocker/libdisk.so"}, "usr/bin/libdisk.so"},
        {"current folder does not count", {"work/libdisk.so"}, "usr/lib/kestrin-bitlocker/libdisk.so"},
        {"none: the installed place", {}, "usr/lib/kestrin-bitlocker/libdisk.so"},
    };
    for (const Case& c : cases) {
        // A fresh Root per case, so files placed for one case cannot change the answer for the
        // next.
        Root root;
        for (const std::string& file : c.present)
            root.Place(file);
        // Only the program's folder is passed. A library placed in work is never seen, so that
        // case expects the installed path, just as the case with no file at all does.
        EXPECT_EQ(DecryptLibraryPath(root.Program().string()), root.At(c.found)) << c.name;
    }
}

TEST(InstalledFiles, HelpFileInTheCurrentFolderBesideTheProgramOrInstalled)
{
    const Case cases[] = {
        {"current folder", {"work/" + kHelp}, "work/" + kHelp},
        {"build folder, started elsewhere", {"usr/bin/" + kHelp}, "usr/bin/" + kHelp},
        {"installed", {"usr/share/kestrin-bitlocker/" + kHelp}, "usr/share/kestrin-bitlocker/" + kHelp},
        {"current folder first", {"work/" + kHelp, "usr/share/kestrin-bitlocker/" + kHelp}, "work/" + kHelp},
        {"none: the installed place", {}, "usr/share/kestrin-bitlocker/" + kHelp},
    };
    for (const Case& c : cases) {
        Root root;
        for (const std::string& file : c.present)
            root.Place(file);
        // Here the current folder is passed as well. It is checked before both the program's
        // folder and the installed place, as the "current folder first" case shows.
        EXPECT_EQ(HelpFilePath(root.Program().string(), root.Work().string(), kHelp), root.At(c.found)) << c.name;
    }
}
