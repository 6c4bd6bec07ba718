/*
 * Maps a decryption result code to its user-facing Chinese reason by a linear search of a fixed
 * table, giving null for any code the table lacks.
 */
#include "recovery/decrypt_failure_reason.h"

#include "bitlocker/result_codes.h"

namespace kb::recovery {
namespace {

using namespace kb::bitlocker;

// One table row: a library result code and the UTF-8 reason shown for it.
struct Reason {
    int code;
    const char* text;
};

// Worded for the user of the form: what went wrong and, where it helps, what to check.
constexpr Reason kReasons[] = {
    {kResultBadArguments, "参数错误"},
    {kResultSourceUnreadable, "无法打开或读取解密盘"},
    {kResultNotBitLocker, "不是BitLocker分区,或其元数据已损坏"},
    {kResultMalformedPassword, "恢复密钥格式不正确"},
    {kResultWrongPassword, "恢复密钥不正确"},
    {kResultUnsupported, "不支持该分区的加密方式"},
    {kResultOutputNotWritable, "无法写入导出路径"},
    {kResultOutputIsSource, "导出路径在解密盘所在的硬盘上(硬盘本身、它的分区或建在它上面的设备),不能写入"},
    {kResultReadError, "读取解密盘时出错"},
    {kResultWriteError, "写入镜像文件时出错"},
    {kResultNoProtector, "该分区没有恢复密钥"},
    {kResultSourceTruncated, "解密盘比分区短,镜像不完整"},
    {kResultVolumeSizeMismatch, "给定的总扇区数与分区大小不符"},
    {kResultNoOutcomeYet, "解密库没有给出结果"},
    {kResultBusy, "另一个解密正在进行"},
    {kResultOutOfResources, "内存不足"},
    {kResultVolumeSizeUnknown, "分区未完全加密,无法得知分区大小"},
    {kResultSourceNotFileOrDevice, "解密盘既不是文件也不是磁盘"},
    {kResultOutputInUse, "另一个解密正在写入同一个导出文件"},
    {kResultOutputNameTooLong, "导出文件名太长"},
    {kResultFirstSectorUnconfirmed, "分区的第一个扇区解密后不是引导扇区(分区头损坏,或起始扇区不对)"},
    {kResultOutputNoSpace, "导出位置空间不足"},
};

}  // namespace

const char* DecryptFailureReason(int resultCode)
{
    // The first row whose code matches wins. Codes with no row, such as the done and stopped
    // outcomes that are not failures, give null, so callers show no reason line.
    for (const Reason& reason : kReasons)
        if (reason.code == resultCode)
            return reason.text;
    return nullptr;
}

}  // namespace kb::recovery
