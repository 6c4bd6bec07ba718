#pragma once
#include "recovery/partition_table_change.h"

#include <QString>

class QWidget;

// The window's backup destination: asks for the file with the save dialog and says when the
// backup is written.
class PromptedBackup : public kb::recovery::BackupDestination
{
public:
    // gpt: the backup holds a GPT disk's two table areas, and the message says so.
    explicit PromptedBackup(QWidget* parent, bool gpt = false) : m_pParent(parent), m_bGpt(gpt) {}

    std::string Choose(const std::string& proposedName) override;
    void Saved(const std::string& path) override;

private:
    QWidget* m_pParent;
    bool m_bGpt;
    QString m_strChosen;  // as the dialog returned it, for the message
};
