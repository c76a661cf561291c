// Makes the kept fixtures of times of day in TIMESTAMP columns with an older build of the engine,
// and what that build answered over them: compiled against that build's tree and libraries by
// make.sh (see there), never by this tree's build.
//
//   make_fixtures DIR BEFORE
// DIR holds make-TW.txt, queries-TW.txt and queries-TT.txt; BEFORE is the shared file
// time-in-timestamp-before/before.orv (read on a copy). Writes into DIR:
//   ways-in-single.orv, ways-in-multi.orv   make-TW.txt run on a new file opened single-user
//                                           and multi-user
//   answers-TW-{single,multi,memory}.txt    queries-TW.txt over those files and over make-TW.txt
//                                           run on MEMORY
//   answers-TT-{single,multi}.txt           queries-TT.txt over a copy of BEFORE opened so
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/tests/time_in_timestamp_script.h"

namespace script = orv::time_in_timestamp_script;

namespace {

std::string ReadFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + Name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& Name, const std::string& Text) {
  std::ofstream(Name, std::ios::binary) << Text;
}

std::string Answers(const std::string& Database, const std::string& Queries) {
  script::Runner runner(Database);
  std::string out;
  for (const script::Line& l : script::ParseScript(Queries)) out += runner.Answer(l);
  return out;
}

std::unique_ptr<orv::TORVDatabase> Open(const std::string& File, bool MultiUser, bool Create) {
  auto db = std::make_unique<orv::TORVDatabase>(nullptr);
  db->SetDatabaseName("FIXTURE");
  db->SetDatabaseFileName(File);
  db->SetMultiUser(MultiUser);
  db->SetSilentMode(true);
  if (Create) db->CreateDatabase();
  db->Open();
  return db;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_fixtures DIR BEFORE\n";
    return 2;
  }
  const std::string dir = argv[1], before = argv[2];
  orv::TORVEngine engine;
  engine.Startup();
  try {
    orv::TORVScopedExpressionEngine expressions;
    const std::string make = ReadFile(dir + "/make-TW.txt");
    const std::string queries_tw = ReadFile(dir + "/queries-TW.txt");
    const std::string queries_tt = ReadFile(dir + "/queries-TT.txt");
    for (const bool multi : {false, true}) {
      const std::string mode = multi ? "multi" : "single";
      const std::string file = dir + "/ways-in-" + mode + ".orv";
      std::filesystem::remove(file);
      {
        auto db = Open(file, multi, true);
        script::Runner runner("FIXTURE");
        for (const script::Line& l : script::ParseScript(make)) runner.Step(l);
        db->Close();
      }
      {
        auto db = Open(file, multi, false);
        WriteFile(dir + "/answers-TW-" + mode + ".txt", Answers("FIXTURE", queries_tw));
        db->Close();
      }
      const std::string copy = std::filesystem::temp_directory_path() / "time-in-timestamp-before-copy.orv";
      std::filesystem::copy_file(before, copy, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
      {
        auto db = Open(copy, multi, false);
        WriteFile(dir + "/answers-TT-" + mode + ".txt", Answers("FIXTURE", queries_tt));
        db->Close();
      }
      std::filesystem::remove(copy);
    }
    {
      script::Runner runner("MEMORY");
      for (const script::Line& l : script::ParseScript(make)) runner.Step(l);
      WriteFile(dir + "/answers-TW-memory.txt", Answers("MEMORY", queries_tw));
    }
  } catch (const std::exception& e) {
    std::cerr << "make_fixtures: " << e.what() << "\n";
    engine.Shutdown();
    return 1;
  }
  engine.Shutdown();
  return 0;
}
