#pragma once
#include "recovery/partition_table_change.h"

#include <QString>

class QWidget;

// The window's backup destination: asks for the file with the save dialog and says when the
// backup is written.
class PromptedBackup : public kb::recovery::BackupDestination
{
public:
    explicit PromptedBackup(QWidget* parent) : m_pParent(parent) {}

    std::string Choose(const std::string& proposedName) override;
    // A GPT disk's backup holds its two table areas, and the message says so.
    void Saved(const std::string& path, bool gpt) override;

private:
    QWidget* m_pParent;
    QString m_strChosen;  // as the dialog returned it, for the message
};
