#pragma once
#include <QStringList>

// The program's commands. Each takes the whole argument list ("program command arguments...")
// and returns the exit status.
namespace kb::cli {

int RunDisks(const QStringList& arguments);
int RunList(const QStringList& arguments);
int RunScan(const QStringList& arguments);
int RunInfo(const QStringList& arguments);
int RunDecrypt(const QStringList& arguments);
int RunMount(const QStringList& arguments);
int RunUnmount(const QStringList& arguments);
int RunBackupMbr(const QStringList& arguments);
int RunRestoreMbr(const QStringList& arguments);
int RunRestore(const QStringList& arguments);

}  // namespace kb::cli
