#pragma once
#include "base/kb_types.h"

#include <string>

namespace kb::cli {

// A type byte as "0x07", two upper-case hex digits.
std::string TypeCodeText(BYTE type);

// A byte count for people: whole B, KiB, MiB, GiB or TiB with one decimal.
std::string SizeText(DWORDLONG bytes);

}  // namespace kb::cli
