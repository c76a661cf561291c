// A small script of statements and table component steps, and the answers of queries, as the
// tests of times of day stored in TIMESTAMP columns write and read them. The same text makes the
// kept fixture files with an older build (data/time-in-timestamp/make_fixtures.cpp, compiled
// against that build) and is run again by the tests with this one, so that the two can be held
// to the same answers.
//
// A line of a script is one of:
//   SQL                                   run (a query's rows are not kept)
//   {:a=KIND:VALUE :b=KIND:VALUE} SQL     the same with parameters bound first; a statement
//                                         whose text is that of the line before is kept: bound
//                                         again and run again, not prepared anew
//   @insert TABLE FIELD=KIND:VALUE ...    the table component inserts a row and posts it
//   @edit TABLE ID=N FIELD=KIND:VALUE ... the table component finds the row of that ID, sets
//                                         the fields and posts it
// KIND is int (AsInteger), text (AsString, no blanks), time (a time of day HH:MM:SS[.mmm] set
// AsTime on a parameter, AsDateTime on a field) or frac (a number of days set AsTime on a
// parameter, AsDateTime on a field). Blank lines and lines from '#' on are left out.
//
// Answers: each query line as "-- LINE", then its rows, the values joined by tabs as orvtool
// dump writes them (NULL as \N), or "! MESSAGE" where it was refused.
#pragma once

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tools/orv_tsv.h"
#include "dbengine/sql/orv_query.h"
#include "platform/base/datetime.h"
#include "platform/data/field.h"
#include "platform/data/params.h"

namespace orv::time_in_timestamp_script {

struct Binding {
  std::string Name, Kind, Value;
};

struct Line {
  std::string Text;  // as written
  std::vector<Binding> Bindings;
  std::string Sql;                  // empty for a component step
  std::vector<std::string> Words;   // a component step's words: @insert, TABLE, FIELD=KIND:VALUE...
};

inline std::vector<std::string> WordsOf(const std::string& Text) {
  std::vector<std::string> words;
  std::istringstream in(Text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

inline Binding BindingOf(const std::string& Word) {
  // NAME=KIND:VALUE, the name with or without its colon.
  const size_t eq = Word.find('='), colon = Word.find(':', eq == std::string::npos ? 0 : eq);
  if (eq == std::string::npos || colon == std::string::npos) throw std::runtime_error("no KIND:VALUE in " + Word);
  std::string name = Word.substr(0, eq);
  if (!name.empty() && name[0] == ':') name.erase(0, 1);
  return {name, Word.substr(eq + 1, colon - eq - 1), Word.substr(colon + 1)};
}

inline Line ParseLine(const std::string& Text) {
  Line l;
  l.Text = Text;
  if (Text[0] == '@') {
    l.Words = WordsOf(Text);
    return l;
  }
  if (Text[0] == '{') {
    const size_t end = Text.find('}');
    if (end == std::string::npos) throw std::runtime_error("no } in " + Text);
    for (const std::string& w : WordsOf(Text.substr(1, end - 1))) l.Bindings.push_back(BindingOf(w));
    l.Sql = Text.substr(Text.find_first_not_of(' ', end + 1));
    return l;
  }
  l.Sql = Text;
  return l;
}

inline std::vector<Line> ParseScript(const std::string& Text) {
  std::vector<Line> lines;
  std::istringstream in(Text);
  for (std::string t; std::getline(in, t);) {
    if (!t.empty() && t.back() == '\r') t.pop_back();
    if (t.empty() || t[0] == '#') continue;
    lines.push_back(ParseLine(t));
  }
  return lines;
}

// A time of day HH:MM:SS[.mmm] as days, or a number of days.
inline platform::TDateTime DaysOf(const Binding& B) {
  if (B.Kind == "frac") return std::strtod(B.Value.c_str(), nullptr);
  int h = 0, m = 0, s = 0, ms = 0;
  if (std::sscanf(B.Value.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) < 3)
    throw std::runtime_error("no time of day in " + B.Value);
  return platform::EncodeTime(h, m, s, ms);
}

inline void Bind(platform::data::TParam& P, const Binding& B) {
  if (B.Kind == "int")
    P.SetAsInteger(std::atoi(B.Value.c_str()));
  else if (B.Kind == "text")
    P.SetAsString(B.Value);
  else
    P.SetAsTime(DaysOf(B));
}

inline void SetField(platform::data::TField& F, const Binding& B) {
  if (B.Kind == "int")
    F.SetAsInteger(std::atoi(B.Value.c_str()));
  else if (B.Kind == "text")
    F.SetAsString(B.Value);
  else
    F.SetAsDateTime(DaysOf(B));
}

// Runs the script's lines on the database component Database ("MEMORY" or a database's name).
class Runner {
 public:
  explicit Runner(std::string Database) : FDatabase(std::move(Database)) {}

  void Step(const Line& L) {
    if (!L.Words.empty()) {
      Component(L);
      return;
    }
    platform::data::TDataSet& q = Statement(L);
    if (StartsWithSelect(L.Sql)) {
      q.Open();
      q.Close();
    } else {
      Query().ExecSQL();
    }
  }

  // The query's answer: "-- LINE", then its rows or its refusal.
  std::string Answer(const Line& L) {
    std::string out = "-- " + L.Text + "\n";
    try {
      platform::data::TDataSet& q = Statement(L);
      q.Open();
      std::string rows;
      for (q.First(); !q.Eof(); q.Next()) {
        for (int i = 0; i < q.FieldCount(); ++i) rows += (i ? "\t" : "") + tools::FormatTsvValue(*q.Fields()[i]);
        rows += "\n";
      }
      q.Close();
      out += rows;
    } catch (const std::exception& e) {
      if (FQuery && FQuery->Active()) FQuery->Close();
      out += std::string("! ") + e.what() + "\n";
    }
    return out;
  }

 private:
  static bool StartsWithSelect(const std::string& Sql) { return Sql.rfind("SELECT", 0) == 0; }

  TORVQuery& Query() { return *FQuery; }

  platform::data::TDataSet& Statement(const Line& L) {
    if (!FQuery || FSql != L.Sql) {
      FQuery = std::make_unique<TORVQuery>();
      FQuery->SetDatabaseName(FDatabase);
      FQuery->SetSQL(L.Sql);
      FSql = L.Sql;
    }
    for (const Binding& b : L.Bindings) Bind(*FQuery->ParamByName(b.Name), b);
    return *FQuery;
  }

  void Component(const Line& L) {
    FQuery.reset();
    FSql.clear();
    TORVTable table;
    table.SetDatabaseName(FDatabase);
    table.SetTableName(L.Words.at(1));
    table.Open();
    size_t first = 2;
    if (L.Words[0] == "@insert") {
      table.Insert();
    } else if (L.Words[0] == "@edit") {
      const Binding id = BindingOf(L.Words.at(2));
      if (!table.Locate(id.Name, platform::data::Variant(std::atoi(id.Value.c_str())), {}))
        throw std::runtime_error("no row " + L.Words[2]);
      table.Edit();
      first = 3;
    } else {
      throw std::runtime_error("no such step: " + L.Text);
    }
    for (size_t i = first; i < L.Words.size(); ++i) {
      const Binding b = BindingOf(L.Words[i]);
      SetField(*table.FieldByName(b.Name), b);
    }
    table.Post();
    table.Close();
  }

  std::string FDatabase;
  std::unique_ptr<TORVQuery> FQuery;
  std::string FSql;
};

}  // namespace orv::time_in_timestamp_script
