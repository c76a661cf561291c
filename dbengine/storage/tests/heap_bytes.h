#pragma once
// A buffer a compression routine allocated with malloc for its caller, freed when the test
// is done with it.
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace orv::testing {

struct HeapBytes {
  void* p = nullptr;
  int32_t size = 0;
  ~HeapBytes() { std::free(p); }
  std::vector<uint8_t> bytes() const {
    return std::vector<uint8_t>(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + size);
  }
};

}  // namespace orv::testing
