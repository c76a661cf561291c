#pragma once
// Integer division rounded towards minus infinity, for the exact pixel arithmetic of the
// canvas and of polygon regions.
#include <cstdint>

namespace platform {

// Floor of num / den for den > 0.
inline int64_t FloorDiv(int64_t num, int64_t den) {
  int64_t q = num / den;
  if ((num % den != 0) && (num < 0)) --q;
  return q;
}

}  // namespace platform
