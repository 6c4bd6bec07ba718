#pragma once
#include <string>

// gdisk's sgdisk, an independent GPT writer and checker, run on image files.
struct SgdiskRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Runs "sgdisk <arguments> <image>" (arguments are passed to the shell as written).
SgdiskRun Sgdisk(const std::string& arguments, const std::string& image);

// "sgdisk -v" found no problem in the image's table; otherwise its report.
bool SgdiskFindsNoProblem(const std::string& image, std::string* report);
