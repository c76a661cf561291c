// The orvsql commands of README.md, run as a reader runs them: in the README's order, each
// database file of theirs in one scratch folder. Every command must run without an error. A
// command with an answer after its "#" must print it: the rows in their order, separated by
// ", ", the cells of a row by a blank. SQLite, given the README's statements before on a
// database of its own, must answer the same SELECT as the answer in brackets says ("# a, b, B
// (SQLite: B, a, b)"), or, without one, as orvsql does: the README brackets SQLite's answer
// where it differs, so that a rule it shows against SQLite stays true on both sides. A SELECT
// SQLite refuses answers "refused: " and its message ("(SQLite: refused: ambiguous column
// name: I)").
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/sql/tests/tool_result.h"

namespace orv {
namespace {

// One orvsql command line of the README, with what its comment says it prints.
struct ReadmeCommand {
  int line = 0;          // where it starts in README.md
  std::string text;      // as written, continuation lines joined
  std::vector<std::string> args;  // after the word orvsql, the shell's quotes removed
  bool has_answer = false;
  std::string answer;         // rows as the comment writes them
  bool has_sqlite = false;
  std::string sqlite_answer;  // SQLite's, from "(SQLite: ...)"; the same as answer without one
};

// The words of a shell command: blanks separate them, single or double quotes hold blanks; a
// "#" that starts a word starts the comment, which is returned through comment.
std::vector<std::string> ReadmeShellWords(const std::string& command, std::string& comment) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      else word += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '#' && !in_word) {
      comment = command.substr(i + 1);
      break;
    } else {
      word += c;
      in_word = true;
    }
  }
  EXPECT_EQ(quote, 0) << "unbalanced quote in: " << command;
  if (in_word) words.push_back(word);
  return words;
}

std::string ReadmeTrim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::vector<ReadmeCommand> ReadmeOrvSqlCommands() {
  std::ifstream in(QUIRVEL_README_PATH, std::ios::binary);
  EXPECT_TRUE(in) << QUIRVEL_README_PATH;
  std::vector<ReadmeCommand> commands;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::string text = ReadmeTrim(line);
    if (text.rfind("orvsql ", 0) != 0) continue;
    ReadmeCommand c;
    c.line = n;
    // A backslash at the end continues the command on the next line.
    while (!text.empty() && text.back() == '\\' && std::getline(in, line)) {
      ++n;
      text.pop_back();
      text += " " + ReadmeTrim(line);
    }
    c.text = text;
    std::string comment;
    c.args = ReadmeShellWords(text, comment);
    c.args.erase(c.args.begin());
    comment = ReadmeTrim(comment);
    if (!comment.empty()) {
      static const std::regex kAnswer(R"(^(.*?)\s*(?:\(SQLite: (.*)\))?$)");
      std::smatch m;
      if (std::regex_match(comment, m, kAnswer)) {
        c.has_answer = true;
        c.answer = m[1].str();
        c.has_sqlite = m[2].matched;
        c.sqlite_answer = c.has_sqlite ? m[2].str() : c.answer;
      }
    }
    commands.push_back(c);
  }
  return commands;
}

// What orvsql printed, written as the README writes answers.
std::string ReadmeRowsOfOutput(const std::string& out) {
  std::istringstream lines(out);
  std::string row, rows;
  while (std::getline(lines, row)) {
    if (row.empty()) continue;  // the line that ends each result
    for (char& ch : row)
      if (ch == '\t') ch = ' ';
    rows += (rows.empty() ? "" : ", ") + row;
  }
  return rows;
}

bool ReadmeIsSelect(const std::string& sql) {
  std::string word;
  for (char ch : ReadmeTrim(sql)) {
    if (!std::isalpha(static_cast<unsigned char>(ch))) break;
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  return word == "SELECT";
}

// SQLite's side: one in-memory database for each database file the README names.
class ReadmeSqlite {
 public:
  ReadmeSqlite() { sqlite3_open(":memory:", &db_); }
  ~ReadmeSqlite() { sqlite3_close(db_); }
  ReadmeSqlite(const ReadmeSqlite&) = delete;
  ReadmeSqlite& operator=(const ReadmeSqlite&) = delete;

  // A statement that changes something; what went wrong, empty when nothing did.
  std::string Exec(const std::string& sql) {
    char* error = nullptr;
    std::string message;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) message = error ? error : "failed";
    sqlite3_free(error);
    return message;
  }
  // The rows of a SELECT as the README writes them; "refused: " and SQLite's message for a
  // statement it does not take, which only an answer in brackets that says so matches.
  std::string Rows(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return std::string("refused: ") + sqlite3_errmsg(db_);
    }
    std::string rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* cell = sqlite3_column_text(st, i);
        row += (i > 0 ? " " : "") + std::string(cell ? reinterpret_cast<const char*>(cell) : "NULL");
      }
      rows += (rows.empty() ? "" : ", ") + row;
    }
    sqlite3_finalize(st);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(ReadmeExamples, EveryOrvSqlCommandPrintsWhatTheReadmeSays) {
  const std::vector<ReadmeCommand> commands = ReadmeOrvSqlCommands();
  testing::ScratchDir dir;
  std::map<std::string, std::unique_ptr<ReadmeSqlite>> peers;
  // Statements SQLite refused, by database file: its answers after them are not comparable.
  std::map<std::string, std::string> refused;
  int answers = 0, sqlite_answers = 0;
  for (ReadmeCommand c : commands) {
    SCOPED_TRACE("README.md line " + std::to_string(c.line) + ": " + c.text);
    std::string file = "MEMORY";
    std::vector<std::string> texts;
    for (size_t i = 0; i < c.args.size(); ++i) {
      if (c.args[i] == "--db" && i + 1 < c.args.size()) {
        file = c.args[i + 1];
        c.args[i + 1] = dir.File(file);
      }
      if (c.args[i] == "-e" && i + 1 < c.args.size()) texts.push_back(c.args[i + 1]);
    }
    const testing::ToolResult r = testing::OrvSql(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (c.has_answer) {
      ++answers;
      EXPECT_EQ(ReadmeRowsOfOutput(r.out), c.answer) << "orvsql printed:\n" << r.out;
    }

    std::unique_ptr<ReadmeSqlite>& peer = peers[file];
    if (!peer) peer = std::make_unique<ReadmeSqlite>();
    std::string sqlite_rows;
    for (const std::string& sql : texts) {
      if (!ReadmeIsSelect(sql)) {
        const std::string error = peer->Exec(sql);
        if (!error.empty()) refused[file] = sql + ": " + error;
      } else if (c.has_answer) {
        const std::string rows = peer->Rows(sql);
        sqlite_rows += (sqlite_rows.empty() || rows.empty() ? "" : ", ") + rows;
      }
    }
    if (c.has_answer) {
      sqlite_answers += c.has_sqlite;
      EXPECT_EQ(refused[file], "") << "SQLite did not take a statement before this one";
      EXPECT_EQ(sqlite_rows, c.sqlite_answer) << "SQLite's answer";
    }
  }
  // The README shows answers of both sides; a change of its layout that hides them from this
  // test must not pass unnoticed.
  EXPECT_GT(answers, 0);
  EXPECT_GT(sqlite_answers, 0);
}

}  // namespace
}  // namespace orv
