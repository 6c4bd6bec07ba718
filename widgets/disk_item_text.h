#pragma once
#include "base/kb_types.h"

#include <QString>
#include <string>

// The text of a disk in a disk list: its number, what it is (model, or an image file's name) and
// its size, so that two disks of one model, or two images of one name, are not confused:
// "磁盘1:Samsung SSD 860 465GB". sectors 0: the size is not known and not shown.
QString DiskItemText(unsigned number, const std::string& description, DWORDLONG sectors);
