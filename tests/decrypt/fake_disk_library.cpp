// A stand-in for the decryption library with the same six exports, driven by the test through
// FakeLibraryControl. Built once with all exports (as libdisk.so beside the test programs) and
// once per export without it (KB_FAKE_OMIT_<export>). Its own state starts afresh on every real
// load, so a worker that failed to unload it would show up as stale state.
#include "fake_library_control.h"

#include <atomic>
#include <chrono>
#include <thread>

#define KB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::atomic<bool> g_stopRequested{false};
std::atomic<bool> g_stopped{false};
std::atomic<unsigned long long> g_volumeSize{0};

FakeLibraryControl& Control() { return *kb_fake_library_control; }

template <typename Condition>
void WaitUntil(Condition condition)
{
    while (!condition())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

__attribute__((constructor)) void OnLoad() { ++Control().loads; }
__attribute__((destructor)) void OnUnload() { ++Control().unloads; }

}  // namespace

#ifndef KB_FAKE_OMIT_main
KB_EXPORT int main(int argc, char** argv)
{
    FakeLibraryControl& control = Control();
    FakeMainCall call;
    call.argc = argc;
    for (int i = 0; i < argc; ++i)
        call.argv.emplace_back(argv[i] != nullptr ? argv[i] : "<null>");
    call.nullTerminated = argv[argc] == nullptr;
    call.volumeSize = g_volumeSize;
    control.RecordMainCall(std::move(call));

    control.inMain = true;
    if (control.holdInMain)
        WaitUntil([&] { return g_stopRequested || control.release; });
    g_stopped = g_stopRequested.load();
    control.inMain = false;
    return control.mainResult;
}
#endif

#ifndef KB_FAKE_OMIT_get_sizeof_volume
KB_EXPORT unsigned long long get_sizeof_volume() { return Control().volumeBytes; }
#endif

#ifndef KB_FAKE_OMIT_get_sizeof_decrypt_data
KB_EXPORT unsigned long long get_sizeof_decrypt_data() { return Control().doneBytes; }
#endif

#ifndef KB_FAKE_OMIT_stop_run
KB_EXPORT void stop_run()
{
    ++Control().stopCalls;
    g_stopRequested = true;
}
#endif

#ifndef KB_FAKE_OMIT_get_return_value
KB_EXPORT int get_return_value() { return g_stopped ? -2 : Control().returnValue.load(); }
#endif

#ifndef KB_FAKE_OMIT_set_volume_size
KB_EXPORT void set_volume_size(unsigned long long size)
{
    FakeLibraryControl& control = Control();
    g_volumeSize = size;
    if (control.holdInSetVolumeSize) {
        control.inSetVolumeSize = true;
        WaitUntil([&] { return control.release.load(); });
        control.inSetVolumeSize = false;
    }
}
#endif
