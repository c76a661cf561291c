#pragma once
// A file of one table whose rows fill half a record page each, for the tests that damage a page
// and look at what orvtool check and repair make of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/orv_tool_run.h"
#include "dbengine/access/tools/orv_tool.h"

namespace orv::testing {

// The offsets of the pages of a type in the bytes of a file of PageSize-byte pages.
inline std::vector<size_t> PagesOfType(const std::vector<uint8_t>& Bytes, size_t PageSize, uint16_t Type) {
  std::vector<size_t> out;
  for (size_t at = 380; at + PageSize <= Bytes.size(); at += PageSize)
    if (std::memcmp(&Bytes[at], "ORVP", 4) == 0 && (Bytes[at + 8] | Bytes[at + 9] << 8) == Type) out.push_back(at);
  return out;
}

// DT (ID INTEGER, S VARCHAR(1700)) of Rows rows, two on a record page of 4,096 bytes, with an
// index DT_ID on ID of the given options, in a file orvtool makes, written multi-user; each
// row's S begins with its ID.
inline void MakeWideRowsFile(const std::string& File, int Rows, platform::data::TIndexOptions Options) {
  ASSERT_EQ(OrvTool({"create", File}).code, 0);
  tools::TRunningEngine engine;
  TORVDatabase database(nullptr);
  database.SetDatabaseName("made");
  database.SetDatabaseFileName(File);
  database.SetMultiUser(true);
  database.Open();
  ASSERT_EQ(database.PageSize(), 4096);
  TORVTable table;
  table.SetDatabaseName("made");
  table.SetTableName("DT");
  table.AdvFieldDefs().Add("ID", aftInteger, 0, false);
  table.AdvFieldDefs().Add("S", aftString, 1700, false);
  table.AdvIndexDefs().Add("DT_ID", "ID", Options);
  table.CreateTable();
  table.Open();
  database.StartTransaction();
  for (int id = 1; id <= Rows; ++id) {
    table.Append();
    table.FieldByName("ID")->SetAsInteger(id);
    table.FieldByName("S")->SetAsString(std::to_string(id) + std::string(1690, 'x'));
    table.Post();
  }
  database.Commit(true);
  table.Close();
  database.Close();
}

}  // namespace orv::testing
