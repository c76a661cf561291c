#pragma once
// orvtool run in the test's own process, and what a run gave back: its exit code and its two
// output streams.
#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tools/orv_tool.h"
#include "platform/files/fault_file.h"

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

// The lines of Text, sorted.
inline std::vector<std::string> SortedLinesOf(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The lines orvtool dump gives of a table (in Index's order where one is named), sorted: a
// repaired file may hold them in another order. Empty when the dump cannot read the table.
inline std::vector<std::string> DumpedLines(const std::string& File, const std::string& Table,
                                            const std::string& Index = "") {
  const ToolResult dump = Index.empty() ? OrvTool({"dump", File, Table}) : OrvTool({"dump", File, Table, "--index", Index});
  if (dump.code != 0) return {};
  return SortedLinesOf(dump.out);
}

// A writer of File (multi-user or single-user) in an engine of its own, its file calls going
// through plan, with Tables open: the process a test kills inside a commit, at the write or
// sync the plan names.
class FaultyWriter {
 public:
  FaultyWriter(const std::string& File, bool MultiUser, const std::vector<std::string>& Tables) {
    db.SetDatabaseName("writer");
    db.SetDatabaseFileName(File);
    db.SetSilentMode(true);
    db.SetMultiUser(MultiUser);
    db.FileFactory = platform::FaultInjectingFactory(plan);
    db.Open();
    for (const std::string& name : Tables) {
      tables.push_back(std::make_unique<TORVTable>());
      tables.back()->SetDatabaseName("writer");
      tables.back()->SetTableName(name);
      tables.back()->Open();
    }
  }
  TORVTable& Table(size_t I) { return *tables.at(I); }

  std::shared_ptr<platform::FaultPlan> plan = std::make_shared<platform::FaultPlan>();
  tools::TRunningEngine engine;
  TORVDatabase db{nullptr};
  std::vector<std::unique_ptr<TORVTable>> tables;
};

}  // namespace orv::testing
