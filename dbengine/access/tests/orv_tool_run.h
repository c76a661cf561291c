#pragma once
// Runs orvtool in this process, with nothing on its input, and gives back its status and what it
// wrote to its output and its error stream.
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/tools/orv_tool.h"

namespace orv::testing {

struct ToolResult {
  int rc;
  std::string out, err;
};

inline ToolResult RunTool(const std::vector<std::string>& Args) {
  std::istringstream in;
  std::ostringstream out, err;
  const int rc = tools::RunOrvTool(Args, in, out, err);
  return {rc, out.str(), err.str()};
}

}  // namespace orv::testing
