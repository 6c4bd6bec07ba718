// Measures the sector-range scanner against a plain sequential read of the same file with the same
// block size and no examination, both from the page cache, in the same run. Prints the two
// throughputs and their ratio; it never fails on a time.
//
// bench_scan [size in MiB, default 1024] [folder, default the system temporary folder]
// bench_scan --once PATH   scans the whole of an existing file or block device once and prints the
//                          seconds it took (bench/run.sh compares that with dd reading the same)
#include "disk/cfileoperate.h"
#include "scan/cbitlockerpartitionscanner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kBlockBytes = static_cast<int>(CDiskBlocksScanner::kDefaultBlockSizeKB) * 1024;
constexpr int kRounds = 15;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Fills the file with random bytes, so the examination sees no long runs of zero sectors.
bool WriteRandomFile(const std::string& path, DWORDLONG bytes)
{
    CFileOperate file;
    if (!file.OpenOrCreate(path.c_str()))
        return false;
    std::mt19937_64 random(12345);
    std::vector<std::uint64_t> block(kBlockBytes / sizeof(std::uint64_t));
    for (DWORDLONG written = 0; written < bytes;) {
        std::generate(block.begin(), block.end(), random);
        const int n = static_cast<int>(std::min<DWORDLONG>(kBlockBytes, bytes - written));
        if (file.Write(block.data(), n) != n)
            return false;
        written += static_cast<DWORDLONG>(n);
    }
    return true;
}

// Reads the whole file once, block by block, like the scanner but without looking at the bytes.
// Like a scan, each pass allocates its own block buffer, so the two differ by the examination only.
DWORDLONG PlainRead(const std::string& path)
{
    CFileOperate file;
    if (!file.Open(path.c_str(), true))
        return 0;
    const std::unique_ptr<BYTE[]> buffer(new BYTE[kBlockBytes]);
    DWORDLONG total = 0;
    for (;;) {
        file.Seek(static_cast<long long>(total), DISK_ORIGIN_BEGIN);
        const int n = file.Read(buffer.get(), kBlockBytes);
        if (n <= 0)
            return total;
        total += static_cast<DWORDLONG>(n);
    }
}

DWORDLONG Scan(const std::string& path, DWORDLONG sectors)
{
    CBitLockerPartitionScanner scanner;
    if (!scanner.Open(path.c_str(), true))
        return 0;
    return scanner.ScanRange(0, sectors);
}

double MiBPerSecond(DWORDLONG bytes, double seconds) { return bytes / 1048576.0 / seconds; }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--once") {
        CFileOperate disk;
        if (!disk.Open(argv[2], true)) {
            std::printf("cannot open %s\n", argv[2]);
            return 1;
        }
        const DWORDLONG bytes = disk.Seek(0, DISK_ORIGIN_END);
        disk.Close();
        const Clock::time_point start = Clock::now();
        const DWORDLONG scanned = Scan(argv[2], bytes / 512);
        const double seconds = Seconds(start);
        std::printf("%.4f\n", seconds);
        return scanned == bytes ? 0 : 1;
    }
    const DWORDLONG mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const std::filesystem::path folder = argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    const DWORDLONG bytes = mib << 20;
    if (mib == 0 || bytes >> 20 != mib) {
        std::printf("usage: bench_scan [size in MiB, at least 1] [folder]\n");
        return 1;
    }
    const std::string path = (folder / "kestrin-bench-scan.img").string();

    std::printf("scan benchmark: %llu MiB of random data in %s, %d KiB blocks, %d rounds\n",
                static_cast<unsigned long long>(mib), path.c_str(), kBlockBytes / 1024, kRounds);
    if (!WriteRandomFile(path, bytes)) {
        std::printf("cannot write %s\n", path.c_str());
        std::filesystem::remove(path);
        return 1;
    }
    PlainRead(path);  // brings the file into the page cache

    // Each round measures both, in alternating order, so a slow moment of the machine hits one
    // round's pair alike; the medians of the rounds are reported.
    std::vector<double> plain, scan, ratio;
    for (int round = 0; round < kRounds; ++round) {
        double scanRate = 0, plainRate = 0;
        for (int part = 0; part < 2; ++part) {
            const Clock::time_point start = Clock::now();
            if ((part == 0) == (round % 2 == 0)) {
                const DWORDLONG scanned = Scan(path, bytes / 512);
                scanRate = MiBPerSecond(scanned, Seconds(start));
                if (scanned != bytes)
                    std::printf("round %d: the scan covered %llu of %llu bytes\n", round,
                                static_cast<unsigned long long>(scanned), static_cast<unsigned long long>(bytes));
            } else {
                const DWORDLONG read = PlainRead(path);
                plainRate = MiBPerSecond(read, Seconds(start));
            }
        }
        scan.push_back(scanRate);
        plain.push_back(plainRate);
        ratio.push_back(scanRate / plainRate);
    }
    std::filesystem::remove(path);

    std::printf("plain read (baseline): %8.0f MiB/s\n", Median(plain));
    std::printf("scanner:               %8.0f MiB/s\n", Median(scan));
    std::printf("scanner / plain read:  %8.3f (median of the rounds' ratios; target >= 0.950)\n", Median(ratio));
    return 0;
}
