/*
 * Turns a decryption run's return value into the title, text, reason and English line that the
 * window and the command line show, by looking up a row table keyed by result kind. Each row
 * carries both the window's words and the command line's English. Failure rows share one error
 * title and one failed text and add their own reason. Values with no row fall back by sign:
 * positive ones read as a plain failure, and the rest get a null title, which the window takes as
 * nothing to report.
 */
#include "recovery/decrypt_outcome.h"

#include "bitlocker/disk_library.h"
#include "recovery/outcome_text.h"

namespace kb::recovery {
namespace {

using namespace kb::bitlocker;

// A table row: the result code it matches and the four strings shown for that code.
struct Row {
    int code;
    DecryptOutcomeMessage message;
};

// These are the shared title and text of every failure row, so those rows differ only in their
// reason and English line.
constexpr const char* kError = "错误";
constexpr const char* kFailed = "解密失败";

// The window's reasons are worded for the user of the form: what went wrong and, where it helps,
// what to check.
constexpr Row kRows[] = {
    {kOutcomeLibraryNotLoaded,
     {kError, "DLL载入失败", nullptr,
      "the decryption library libdisk.so (beside the program, or in /usr/lib/kestrin-bitlocker when installed) "
      "could not be loaded"}},
    // The user's own stop is not a failure.
    {kResultStopped, {"警告", "解密被中止", nullptr, "stopped; no image was written"}},
    {kResultDone, {"完成", "解密完毕", nullptr, "done"}},
    // A complete image in which unreadable source sectors are zeros: finished, but not clean.
    {kResultDoneWithUnreadable,
     {"完成", "解密完毕,但不完整", nullptr, "done, but unreadable source sectors are zeros in the image"}},
    {kResultBadArguments, {kError, kFailed, "参数错误", "the decryption library rejected its arguments"}},
    {kResultSourceUnreadable, {kError, kFailed, "无法打开或读取解密盘", "the source cannot be opened or read"}},
    {kResultNotBitLocker,
     {kError, kFailed, "不是BitLocker分区,或其元数据已损坏",
      "no BitLocker volume there, or its metadata is damaged beyond repair"}},
    {kResultMalformedPassword,
     {kError, kFailed, "恢复密钥格式不正确",
      "the password is malformed"}},
    {kResultWrongPassword, {kError, kFailed, "恢复密钥不正确", "wrong password"}},
    {kResultUnsupported, {kError, kFailed, "不支持该分区的加密方式", "encryption method or layout not supported"}},
    {kResultOutputNotWritable, {kError, kFailed, "无法写入导出路径", "the output cannot be written"}},
    {kResultOutputIsSource,
     {kError, kFailed, "导出路径在解密盘所在的硬盘上(硬盘本身、它的分区或建在它上面的设备),不能写入",
      "the output is on the source's disk (the disk, a partition of it, or a device over it)"}},
    {kResultReadError, {kError, kFailed, "读取解密盘时出错", "reading the source failed part-way"}},
    {kResultWriteError, {kError, kFailed, "写入镜像文件时出错", "writing the output failed"}},
    {kResultNoProtector, {kError, kFailed, "该分区没有恢复密钥", "the volume has no protector of that kind"}},
    {kResultSourceTruncated,
     {kError, kFailed, "解密盘比分区短,镜像不完整", "the source ends before the volume does"}},
    {kResultVolumeSizeMismatch,
     {kError, kFailed, "给定的总扇区数与分区大小不符", "the given volume size differs from the volume's own"}},
    {kResultNoOutcomeYet, {kError, kFailed, "解密库没有给出结果", "the decryption library gave no outcome"}},
    {kResultBusy, {kError, kFailed, "另一个解密正在进行", "another decryption is running"}},
    {kResultOutOfResources, {kError, kFailed, "内存不足", "out of memory or threads"}},
    {kResultVolumeSizeUnknown,
     {kError, kFailed, "分区未完全加密,无法得知分区大小", "the volume's size is unknown"}},
    {kResultSourceNotFileOrDevice,
     {kError, kFailed, "解密盘既不是文件也不是磁盘", "the source is neither a file nor a block device"}},
    {kResultOutputInUse,
     {kError, kFailed, "另一个解密正在写入同一个导出文件", "another run is writing the same output"}},
    {kResultOutputNameTooLong, {kError, kFailed, "导出文件名太长", "the output name is too long"}},
    {kResultFirstSectorUnconfirmed,
     {kError, kFailed, "分区的第一个扇区解密后不是引导扇区(分区头损坏,或起始扇区不对)",
      "the volume's first sector does not decrypt to a boot sector"}},
    {kResultOutputNoSpace, {kError, kFailed, "导出位置空间不足", "not enough room for the image"}},
    {kResultLeftoverMismatch,
     {kError, kFailed, "上次中断的解密或要重试的镜像属于另一个解密盘、分区或密钥",
      "the interrupted run's image, or the image to retry, is of another source, volume or key"}},
    {kResultLeftoverDamaged,
     {kError, kFailed, "上次中断的解密留下的记录或镜像未通过检查",
      "the interrupted run's record or image, or the list of unreadable sectors, fails its check"}},
    {kResultStartupKeyNotMatching,
     {kError, kFailed, "启动密钥文件不属于该分区(它的标识符与该分区的任何保护器都不匹配)",
      "the startup key's identifier matches no protector of this volume"}},
    {kResultStartupKeyUnreadable,
     {kError, kFailed, "无法读取启动密钥文件,或它不是启动密钥(.BEK)文件",
      "the startup-key file cannot be read or is not a .BEK file"}},
    {kResultRecoveryGroupsFail,
     {kError, kFailed, "恢复密钥有输入错误", "the recovery password is mistyped"}},
    {kResultNoKeyFound, {kError, kFailed, "密钥文件或文件夹中没有找到密钥", "no key was found in the key file or folder"}},
    {kResultNoKeyOpens, {kError, kFailed, "找到的密钥都打不开该分区", "none of the keys found opens the volume"}},
};

// An output failure's system error number does not change its row.
const Row* RowOf(int returnValue)
{
    // FindRow compares each row's code member against the reduced kind and gives null when no row
    // matches.
    return FindRow(kRows, &Row::code, ResultKind(returnValue));
}

}  // namespace

// Tries in order: a row of the value's own, then any positive value as a reasonless failure, then
// a null title for the rest. So -1 reaches its table row, while a value such as -3 ends at the
// last return.
DecryptOutcomeMessage DecryptOutcomeFor(int returnValue)
{
    if (const Row* row = RowOf(returnValue))
        return row->message;
    // A positive code without a row keeps the error title and failed text, so the window still
    // reports it, only without a reason line.
    if (returnValue > 0)
        return {kError, kFailed, nullptr, "failed"};
    // A non-positive value without a row gets a null title, so the window does not report it,
    // while the command line still prints "failed".
    return {nullptr, nullptr, nullptr, "failed"};
}

// Tells apart a value the table knows from one that only fell back, since DecryptOutcomeFor
// returns a message for every value.
bool HasDecryptOutcomeRow(int returnValue) { return RowOf(returnValue) != nullptr; }

}  // namespace kb::recovery
