/*
 * Writes and reads a job's text record: identity lines, then done and unreadable byte ranges, then
 * a CRC-32 line over everything before it. ParseJobRecord checks the CRC line before ParseBody
 * reads any field. ParseBody requires each identity key, rejects unknown keys and malformed
 * fields, and requires the ranges to be ordered, non-overlapping and within the volume size, with
 * each unreadable range inside a single done range. SaveJobRecord writes a ".new" sibling, flushes
 * it and replaces the target. SameSource and SameJob decide whether a loaded identity describes
 * the same work.
 */
#include "job_record.h"

#include "fveformat/crc32.h"
#include "platform/native_file.h"
#include "platform/output_file.h"
#include "platform/path_parts.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace kb::bitlocker {

namespace {

using salvage::ByteRange;

// The parser accepts only this exact first line, so a record with any other first line fails to
// parse.
constexpr const char* kFirstLine = "kestrin-bitlocker job record 1";

// Kinds other than Regular and BlockDevice are all written as "other", so KindNamed reads them
// back as Other.
const char* KindName(platform::FileKind kind)
{
    switch (kind) {
    case platform::FileKind::Regular: return "file";
    case platform::FileKind::BlockDevice: return "device";
    default: return "other";
    }
}

std::optional<platform::FileKind> KindNamed(const std::string& name)
{
    if (name == "file")
        return platform::FileKind::Regular;
    if (name == "device")
        return platform::FileKind::BlockDevice;
    if (name == "other")
        return platform::FileKind::Other;
    return std::nullopt;
}

// Only lowercase digits of exactly the given count pass, matching what HexDigits writes; uppercase
// hex is rejected.
bool IsHex(const std::string& text, std::size_t digits)
{
    if (text.size() != digits)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string CheckLine(const std::string& body)
{
    char line[32];
    // "crc32 ", eight digits and a newline make 15 characters plus the terminator, which fits the
    // 32-byte buffer.
    std::snprintf(line, sizeof line, "crc32 %08x\n",
                  static_cast<unsigned>(Crc32(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())));
    return line;
}

bool InOrderWithin(const std::vector<ByteRange>& ranges, std::uint64_t end)
{
    std::uint64_t next = 0;
    for (const ByteRange& range : ranges) {
        // Empty ranges are rejected, and so are ranges that start before the previous end
        // (unsorted or overlapping) or end past end. A range may start exactly where the previous
        // one ended. The length is tested against end - offset so offset + length cannot overflow.
        // Example with end 100: {90,10} passes, {90,11} fails.
        if (range.length == 0 || range.offset < next || range.offset > end || range.length > end - range.offset)
            return false;
        next = range.End();
    }
    return true;
}

// The range must fit inside one outer range. A range spanning two adjacent done ranges does not
// count as covered.
bool Covered(const ByteRange& range, const std::vector<ByteRange>& ranges)
{
    for (const ByteRange& outer : ranges)
        if (outer.offset <= range.offset && range.End() <= outer.End())
            return true;
    return false;
}

// One whole line of the record: its fields after the key, all read, nothing left over.
template <typename... Fields>
bool ReadFields(std::istringstream& line, Fields&... fields)
{
    (line >> ... >> fields);
    std::string rest;
    // fail() catches a field that is missing or will not parse. A further word that reads
    // successfully is leftover text, so "volume_size 5 6" is rejected.
    return !line.fail() && !(line >> rest);
}

bool ParseBody(const std::string& body, JobRecord* record)
{
    std::istringstream lines(body);
    std::string line;
    if (!std::getline(lines, line) || line != kFirstLine)
        return false;
    JobIdentity& id = record->identity;
    bool hasSource = false, hasSize = false, hasOffset = false, hasMetadata = false, hasGuid = false,
         hasVolumeSize = false, hasKey = false;
    // A repeated key overwrites the earlier value. If the repeat fails to read, its flag turns
    // false and the whole record is rejected below.
    while (std::getline(lines, line)) {
        // A line with no space becomes a key with an empty field stream, so any key that needs
        // fields fails to read.
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        if (key == "source_path") {
            // The rest of the line as it is: a path may hold spaces.
            if (space == std::string::npos)
                return false;
            id.sourcePath = line.substr(space + 1);
            continue;
        }
        std::istringstream fields(space == std::string::npos ? std::string() : line.substr(space + 1));
        if (key == "source_identity") {
            std::string kind;
            if (!ReadFields(fields, kind, id.source.device, id.source.inode, id.source.specialDevice) || !KindNamed(kind))
                return false;
            id.source.kind = *KindNamed(kind);
            hasSource = true;
        } else if (key == "source_size") {
            hasSize = ReadFields(fields, id.sourceSize);
        } else if (key == "volume_offset") {
            hasOffset = ReadFields(fields, id.volumeOffset);
        } else if (key == "metadata_offset") {
            hasMetadata = ReadFields(fields, id.metadataOffset);
        } else if (key == "volume_guid") {
            std::string hex;
            hasGuid = ReadFields(fields, hex) && IsHex(hex, 32);
            // Each byte comes from two hex digits in order, the same way HexDigits writes them.
            // stoul cannot throw here because IsHex already passed.
            for (std::size_t i = 0; hasGuid && i < id.volumeGuid.size(); ++i)
                id.volumeGuid[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        } else if (key == "volume_size") {
            hasVolumeSize = ReadFields(fields, id.volumeSize);
        } else if (key == "key_check") {
            // 64 digits is the length KeyCheckValue produces.
            hasKey = ReadFields(fields, id.keyCheck) && IsHex(id.keyCheck, 64);
        } else if (key == "done" || key == "unreadable") {
            ByteRange range;
            if (!ReadFields(fields, range.offset, range.length))
                return false;
            (key == "done" ? record->done : record->unreadable).push_back(range);
        } else {
            // An unknown key rejects the whole record rather than being skipped.
            return false;
        }
        // A field that did not read is a damaged record, not a missing one.
        if ((key == "source_size" && !hasSize) || (key == "volume_offset" && !hasOffset) ||
            (key == "metadata_offset" && !hasMetadata) || (key == "volume_guid" && !hasGuid) ||
            (key == "volume_size" && !hasVolumeSize) || (key == "key_check" && !hasKey))
            return false;
    }
    // All seven identity keys are required. There may be no done or unreadable lines at all.
    if (!(hasSource && hasSize && hasOffset && hasMetadata && hasGuid && hasVolumeSize && hasKey))
        return false;
    if (!InOrderWithin(record->done, id.volumeSize) || !InOrderWithin(record->unreadable, id.volumeSize))
        return false;
    // An unreadable range must lie inside a done range, so it is counted as handled.
    for (const ByteRange& range : record->unreadable)
        if (!Covered(range, record->done))
            return false;
    return true;
}

}  // namespace

std::string HexDigits(const std::uint8_t* bytes, std::size_t size)
{
    // Each byte gives two lowercase digits, high nibble first: 0x3a becomes "3a".
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::uint64_t JobRecord::DoneBytes() const
{
    std::uint64_t bytes = 0;
    // A plain sum of lengths. It equals the bytes covered only when the ranges do not overlap,
    // which ParseBody enforces for loaded records.
    for (const ByteRange& range : done)
        bytes += range.length;
    return bytes;
}

bool SameSource(const JobIdentity& a, const JobIdentity& b)
{
    if (a.sourceSize != b.sourceSize)
        return false;
    // Sizes must match first. Block devices match by specialDevice and other files by device and
    // inode. The Other kind never matches this way, only by a non-empty, equal path.
    const bool sameFile = a.source.kind == b.source.kind && a.source.kind != platform::FileKind::Other &&
                          (a.source.kind == platform::FileKind::BlockDevice
                               ? a.source.specialDevice == b.source.specialDevice
                               : a.source.device == b.source.device && a.source.inode == b.source.inode);
    return sameFile || (!a.sourcePath.empty() && a.sourcePath == b.sourcePath);
}

bool SameJob(const JobIdentity& a, const JobIdentity& b)
{
    // Beyond the source, the volume's place, GUID and size must agree, and the key check must be
    // equal, meaning the same volume key.
    return SameSource(a, b) && a.volumeOffset == b.volumeOffset && a.metadataOffset == b.metadataOffset &&
           a.volumeGuid == b.volumeGuid && a.volumeSize == b.volumeSize && a.keyCheck == b.keyCheck;
}

std::string FormatJobRecord(const JobRecord& record)
{
    const JobIdentity& id = record.identity;
    std::ostringstream text;
    text << kFirstLine << '\n';
    // A path holding CR or LF would break the line format, so it is left out, and the parser then
    // treats the path as absent.
    if (!id.sourcePath.empty() && id.sourcePath.find_first_of("\r\n") == std::string::npos)
        text << "source_path " << id.sourcePath << '\n';
    text << "source_identity " << KindName(id.source.kind) << ' ' << id.source.device << ' ' << id.source.inode << ' '
         << id.source.specialDevice << '\n'
         << "source_size " << id.sourceSize << '\n'
         << "volume_offset " << id.volumeOffset << '\n'
         << "metadata_offset " << id.metadataOffset << '\n'
         << "volume_guid " << HexDigits(id.volumeGuid.data(), id.volumeGuid.size()) << '\n'
         << "volume_size " << id.volumeSize << '\n'
         << "key_check " << id.keyCheck << '\n';
    for (const ByteRange& range : record.done)
        text << "done " << range.offset << ' ' << range.length << '\n';
    for (const ByteRange& range : record.unreadable)
        text << "unreadable " << range.offset << ' ' << range.length << '\n';
    const std::string body = text.str();
    return body + CheckLine(body);
}

std::optional<JobRecord> ParseJobRecord(const std::string& text)
{
    // The check line is the last line, and it covers everything before it.
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    // The search starts before the final newline, so it finds the newline that ends the body.
    // Example: "A\nB\ncrc32 x\n" gives the body "A\nB\n". A text of a single line finds no newline
    // and is rejected.
    const std::size_t lastLine = text.rfind('\n', text.size() - 2);
    if (lastLine == std::string::npos)
        return std::nullopt;
    const std::string body = text.substr(0, lastLine + 1);
    // The last line must equal the recomputed check line exactly, so any change to the body or any
    // trailing text rejects the record.
    if (text.compare(lastLine + 1, std::string::npos, CheckLine(body)) != 0)
        return std::nullopt;
    JobRecord record;
    if (!ParseBody(body, &record))
        return std::nullopt;
    return record;
}

std::string RecordPathOf(const std::string& partialPath)
{
    return partialPath + ".record";
}

bool SaveJobRecord(const std::string& path, const JobRecord& record)
{
    const std::string text = FormatJobRecord(record);
    const std::string temporary = path + ".new";
    // What an earlier save that was cut short left there goes first, so the new text stands alone.
    platform::RemoveFile(temporary.c_str());
    const platform::NativeHandle handle =
        platform::OpenFile(temporary.c_str(), platform::Access::ReadWrite, platform::Disposition::OpenAlways);
    if (handle == platform::kInvalidHandle)
        return false;
    bool ok = true;
    std::size_t written = 0;
    // Loops over partial writes. A write that returns zero or less ends the loop as a failure.
    while (ok && written < text.size()) {
        const std::int64_t n = platform::WriteFile(handle, text.data() + written, text.size() - written);
        ok = n > 0;
        written += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && platform::FlushFile(handle);
    // errno is kept from before CloseFile, which may change it, so a failed write or flush reports
    // its own cause.
    const int error = errno;
    ok = platform::CloseFile(handle) && ok;
    if (!ok || !platform::ReplaceFile(temporary.c_str(), path.c_str())) {
        // If ok still holds here, the failure came from ReplaceFile, whose errno is current. errno
        // is restored after RemoveFile, which may overwrite it.
        const int failure = ok ? errno : error;
        platform::RemoveFile(temporary.c_str());
        errno = failure;
        return false;
    }
    // Flushing the folder makes the replacement itself durable. Its result does not change the
    // return value.
    platform::FlushFolder(platform::FolderOf(path).c_str());
    return true;
}

std::optional<JobRecord> LoadJobRecord(const std::string& path)
{
    // Binary mode keeps every byte as written, as the CRC needs. A missing file and a damaged one
    // both give nullopt.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return ParseJobRecord(text.str());
}

}  // namespace kb::bitlocker
