#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// What the test decryption library saw of one call of its main.
struct FakeMainCall {
    int argc = 0;
    std::vector<std::string> argv;      // argv[0] .. argv[argc - 1]
    bool nullTerminated = false;        // argv[argc] was a null entry
    unsigned long long volumeSize = 0;  // the last set_volume_size before this call
};

// Shared by a test program, which owns one and points kb_fake_library_control at it, and the
// test decryption library (fake_disk_library.cpp), which finds the pointer in the program when
// it is loaded: the test sets the library's behaviour here and reads what the library saw.
struct FakeLibraryControl {
    // Behaviour.
    std::atomic<int> mainResult{0};
    std::atomic<int> returnValue{0};                  // get_return_value unless stop_run was called
    std::atomic<bool> holdInMain{false};              // main waits for stop_run or release
    std::atomic<bool> holdInSetVolumeSize{false};     // set_volume_size waits for release
    std::atomic<bool> release{false};
    std::atomic<unsigned long long> volumeBytes{0};   // get_sizeof_volume
    std::atomic<unsigned long long> doneBytes{0};     // get_sizeof_decrypt_data

    // Observations.
    std::atomic<int> loads{0};    // the library's constructor ran
    std::atomic<int> unloads{0};  // the library's destructor ran: it really left the process
    std::atomic<int> stopCalls{0};
    std::atomic<bool> inMain{false};
    std::atomic<bool> inSetVolumeSize{false};

    std::vector<FakeMainCall> MainCalls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return mainCalls;
    }
    void RecordMainCall(FakeMainCall call)
    {
        std::lock_guard<std::mutex> lock(mutex);
        mainCalls.push_back(std::move(call));
    }

private:
    std::mutex mutex;
    std::vector<FakeMainCall> mainCalls;
};

extern "C" FakeLibraryControl* kb_fake_library_control;

// Installs a fresh control for the lifetime of a test and removes it afterwards.
class FakeLibrarySession
{
public:
    FakeLibrarySession() { kb_fake_library_control = &control; }
    ~FakeLibrarySession() { kb_fake_library_control = nullptr; }
    FakeLibrarySession(const FakeLibrarySession&) = delete;
    FakeLibrarySession& operator=(const FakeLibrarySession&) = delete;

    FakeLibraryControl control;
};
