#pragma once
#include "fveformat/volume_info.h"

#include <QDialog>

// A small window with everything a volume's metadata says before any key, one line per field,
// protector and metadata copy, and what the copies or the protectors give reason to say.
class VolumeInfoDialog : public QDialog
{
    Q_OBJECT
public:
    VolumeInfoDialog(const kb::bitlocker::VolumeInfo& info, const QString& place, QWidget* parent = nullptr);
};
