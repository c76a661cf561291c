#pragma once
// What the tests check about a failure: the native code an operation raises, and the time
// after which an operation that must end is taken to hang.
#include <chrono>
#include <cstdint>
#include <functional>

#include "dbengine/storage/orv_except.h"

namespace orv {

// The native code of the EORVException f raises, 0 when it raises none.
inline int32_t CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EORVException& e) {
    return e.NativeError();
  }
  return 0;
}

// Hostile inputs must end at once; this bound only tells "at once" from the endless or
// seconds-long runs they caused, it is not a speed goal.
inline constexpr auto kHangGuard = std::chrono::seconds(5);

}  // namespace orv
