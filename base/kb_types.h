#pragma once

// Names used for sector numbers, byte counts and type codes throughout the program.
typedef unsigned long long DWORDLONG;
typedef unsigned char BYTE;

// Sector size used for every sector number of the program.
constexpr DWORDLONG kSectorSize = 512;
