#pragma once
// orvtool run in the test's own process, and what a run gave back: its exit code and its two
// output streams.
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/tools/orv_tool.h"

namespace orv::testing {

struct ToolResult {
  int code;
  std::string out, err;
};

// orvtool with these arguments, reading Input as its standard input.
inline ToolResult OrvTool(const std::vector<std::string>& Args, const std::string& Input = "") {
  std::istringstream in(Input);
  std::ostringstream out, err;
  const int code = tools::RunOrvTool(Args, in, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace orv::testing
