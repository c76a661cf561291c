#pragma once
// The command-line tools run in the test's own process, and what a run gave back: its exit code
// and its two output streams.
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/tests/orv_tool_run.h"
#include "dbengine/sql/tools/orv_sql_tool.h"

namespace orv::testing {

// orvsql with these arguments.
inline ToolResult OrvSql(const std::vector<std::string>& Args) {
  std::ostringstream out, err;
  const int code = tools::RunOrvSql(Args, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace orv::testing
