/*
 * Turns a JobRecord into line-based text ending in a check line, and back, and compares job
 * identities. ParseJobRecord first verifies and strips the check line through CheckedBody;
 * ParseBody then reads the format line and one "key value" line at a time. It rejects unknown
 * keys, values that fail to read, and records missing a required identity field. Done and
 * unreadable ranges must be ordered and inside the volume, and each unreadable range must lie
 * within one done range. Save and Load wrap this with the record_file text functions.
 */
#include "records/job_record.h"

#include "records/record_file.h"

#include <sstream>

namespace kb::records {

namespace {

using salvage::ByteRange;

constexpr const char* kFirstLine = "kestrin-bitlocker job record 1";

// Only lowercase hex of exactly the given length passes, matching what HexDigits writes; uppercase
// digits are rejected.
bool IsHex(const std::string& text, std::size_t digits)
{
    if (text.size() != digits)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The range must fit inside one outer range: a range spanning two touching done ranges, such as
// {0,512} and {512,512}, is not covered.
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
    // After the fields, any further token fails the line: "done 0 512" reads, "done 0 512 x" does
    // not.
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
    while (std::getline(lines, line)) {
        const std::size_t space = line.find(' ');
        // With no space, substr takes the whole line as the key.
        const std::string key = line.substr(0, space);
        if (key == "source_path") {
            // The rest of the line as it is: a path may hold spaces.
            if (space == std::string::npos)
                return false;
            id.sourcePath = line.substr(space + 1);
            continue;
        }
        // A key with no value gets an empty stream, so its field read fails and the record is
        // rejected.
        std::istringstream fields(space == std::string::npos ? std::string() : line.substr(space + 1));
        if (key == "source_identity") {
            if (!ParseIdentityFields(fields.str(), &id.source))
                return false;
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
            // Each pair of hex digits becomes one byte in order, the 32 digits filling the 16
            // bytes. The loop does nothing when the digits did not check.
            for (std::size_t i = 0; hasGuid && i < id.volumeGuid.size(); ++i)
                id.volumeGuid[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
        } else if (key == "volume_size") {
            hasVolumeSize = ReadFields(fields, id.volumeSize);
        } else if (key == "key_check") {
            hasKey = ReadFields(fields, id.keyCheck) && IsHex(id.keyCheck, 64);
        } else if (key == "done" || key == "unreadable") {
            ByteRange range;
            // Ranges are appended in file order; their order and bounds are checked only after
            // every line has been read.
            if (!ReadFields(fields, range.offset, range.length))
                return false;
            (key == "done" ? record->done : record->unreadable).push_back(range);
        } else {
            // Any unknown key rejects the whole record.
            return false;
        }
        // A field that did not read is a damaged record, not a missing one.
        if ((key == "source_size" && !hasSize) || (key == "volume_offset" && !hasOffset) ||
            (key == "metadata_offset" && !hasMetadata) || (key == "volume_guid" && !hasGuid) ||
            (key == "volume_size" && !hasVolumeSize) || (key == "key_check" && !hasKey))
            return false;
    }
    // The seven identity fields are required; source_path is optional because FormatJobRecord
    // omits it when it is empty or holds a line break. A repeated key leaves the value of its last
    // line.
    if (!(hasSource && hasSize && hasOffset && hasMetadata && hasGuid && hasVolumeSize && hasKey))
        return false;
    if (!RangesInOrderWithin(record->done, id.volumeSize) || !RangesInOrderWithin(record->unreadable, id.volumeSize))
        return false;
    for (const ByteRange& range : record->unreadable)
        if (!Covered(range, record->done))
            return false;
    return true;
}

}  // namespace

std::uint64_t JobRecord::DoneBytes() const
{
    std::uint64_t bytes = 0;
    // The sum counts each byte once only because parsed ranges do not overlap.
    for (const ByteRange& range : done)
        bytes += range.length;
    return bytes;
}

bool RangesInOrderWithin(const std::vector<ByteRange>& ranges, std::uint64_t end)
{
    std::uint64_t next = 0;
    for (const ByteRange& range : ranges) {
        // The offset > end test comes before end - offset, so that subtraction cannot wrap. With
        // end 1000: {0,512} then {512,488} pass; {600,500} fails because 500 > 400.
        if (range.length == 0 || range.offset < next || range.offset > end || range.length > end - range.offset)
            return false;
        // A following range may start exactly where this one ends; touching ranges are allowed.
        next = range.End();
    }
    return true;
}

bool SameSource(const JobIdentity& a, const JobIdentity& b)
{
    if (a.sourceSize != b.sourceSize)
        return false;
    // Sizes must match before identity or path is consulted.
    return SameFileOrName(a.source, a.sourcePath, b.source, b.sourcePath);
}

bool SameJob(const JobIdentity& a, const JobIdentity& b)
{
    return SameSource(a, b) && a.volumeOffset == b.volumeOffset && a.metadataOffset == b.metadataOffset &&
           a.volumeGuid == b.volumeGuid && a.volumeSize == b.volumeSize && a.keyCheck == b.keyCheck;
}

std::string FormatJobRecord(const JobRecord& record)
{
    const JobIdentity& id = record.identity;
    std::ostringstream text;
    text << kFirstLine << '\n';
    // A path holding CR or LF would split the line, so it is left out and the parser leaves
    // sourcePath empty.
    if (!id.sourcePath.empty() && id.sourcePath.find_first_of("\r\n") == std::string::npos)
        text << "source_path " << id.sourcePath << '\n';
    text << "source_identity " << IdentityFields(id.source) << '\n'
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
    // The check line covers everything written above it.
    return WithCheckLine(text.str());
}

std::optional<JobRecord> ParseJobRecord(const std::string& text)
{
    const std::optional<std::string> body = CheckedBody(text);
    JobRecord record;
    // A failed check and a failed parse both give nullopt.
    if (!body || !ParseBody(*body, &record))
        return std::nullopt;
    return record;
}

std::string RecordPathOf(const std::string& partialPath)
{
    return partialPath + ".record";
}

bool SaveJobRecord(const std::string& path, const JobRecord& record)
{
    return SaveRecordText(path, FormatJobRecord(record));
}

std::optional<JobRecord> LoadJobRecord(const std::string& path)
{
    const std::optional<std::string> text = LoadRecordText(path);
    return text ? ParseJobRecord(*text) : std::nullopt;
}

}  // namespace kb::records
