#pragma once
// Byte c (0 blue, 1 green, 2 red) of pixel (x, y) of a 24-bit bitmap, for the filter and
// series tests that paint and read single channels.
#include <cstdint>

#include "platform/image/bitmap.h"

namespace analysis {

inline uint8_t& B(platform::Bitmap& b, int x, int y, int c) { return b.ScanLine(y)[3 * x + c]; }
inline uint8_t B(const platform::Bitmap& b, int x, int y, int c) { return b.ScanLine(y)[3 * x + c]; }

}  // namespace analysis
