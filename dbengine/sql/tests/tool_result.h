#pragma once
// What a run of a command-line tool gave back: its exit code and its two output streams.
#include <string>

namespace orv::testing {

struct ToolResult {
  int code;
  std::string out, err;
};

}  // namespace orv::testing
