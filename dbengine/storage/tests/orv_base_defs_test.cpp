/*
 * Tests the field, index and constraint definition lists. Their stored form is checked byte for
 * byte against streams that an external Python script packs, and is then read back. Cut or damaged
 * streams must be refused with engine errors. Field sizes and offsets are checked up to the 31-bit
 * record limit, along with lookups and Assign, both fresh and over a list that already holds
 * definitions. Saved and Hex turn a list into comparable text, and Golden runs the script once,
 * caching its three lines in the order fields, indexes, constraints. MakeFields, MakeIndexes and
 * MakeConstraints build the lists those lines were packed from, so the two must change together.
 */
#include "dbengine/storage/orv_base_defs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dbengine/storage/tests/expect_code.h"

namespace orv {
namespace {

using Bytes = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// Returns a list's stored form: saved into a memory stream, rewound, and read back as bytes.
Bytes Saved(const TORVMetaObjectDefs& defs) {
  platform::TMemoryStream s;
  defs.SaveToStream(s);
  s.SetPosition(0);
  return s.ReadToEnd();
}

// Writes two lowercase hex digits per byte, high nibble first, so {0x1f, 0xa0} gives "1fa0".
std::string Hex(const Bytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string r;
  for (uint8_t c : b) {
    r += digits[c >> 4];
    r += digits[c & 15];
  }
  return r;
}

// Inverse of Hex. A trailing odd digit is dropped, and a non-hex pair makes stoi throw.
Bytes FromHex(const std::string& h) {
  Bytes b;
  for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}

// The three stored forms, packed independently by Python's struct.
const std::vector<std::string>& Golden() {
  // Built once per process: runs the script from QUIRVEL_TEST_DATA and keeps each output line. If
  // the script cannot start the list is empty, and the tests fail on their size check.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    const std::string command = "python3 " + std::string(QUIRVEL_TEST_DATA) + "/make_defs_streams.py";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    std::string line;
    char buf[4096];
    // A line longer than buf arrives in pieces, which build up until a newline ends the line; a
    // last line with no newline is dropped.
    while (std::fgets(buf, sizeof buf, p)) {
      line += buf;
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        out.push_back(line);
        line.clear();
      }
    }
    ::pclose(p);
    return out;
  }();
  return lines;
}

// Builds ID as an integer, NAME as text of 30 with default "abc", and PIC as a BLOB with
// compression and autoinc settings; these are the values golden[0] holds.
void MakeFields(TORVFieldDefs& f) {
  auto* id = f.AddCreated();
  id->Name = "ID";
  id->ObjectID = 5;
  id->SetFieldDefDataType(aftInteger, 0);
  auto* name = f.AddCreated();
  name->Name = "NAME";
  name->ObjectID = 6;
  name->SetFieldDefDataType(aftString, 30);
  name->DefaultValue->SetDataAsAnsiString("abc");
  auto* pic = f.AddCreated();
  pic->Name = "PIC";
  pic->ObjectID = 7;
  pic->SetFieldDefDataType(aftBlob, 0);
  pic->BLOBCompressionAlgorithm = 1;
  pic->BLOBCompressionMode = 5;
  pic->BLOBBlockSize = 65536;
  pic->AutoincIncrement = 2;
  pic->AutoincInitialValue = 10;
  pic->AutoincMinValue = -5;
  pic->AutoincMaxValue = 1000;
  pic->AutoincCycled = true;
  // Offsets are computed only here, and the stored form and the offset checks rely on them.
  f.RecalcFieldOffsets();
}

// Builds PK_ID, the temporary TMP and the two-column IX_NAME. TMP is not part of the stored form,
// as ReadsThePythonBytesBackWhole shows.
void MakeIndexes(TORVIndexDefs& x) {
  auto* pk = x.AddCreated();
  pk->Name = "PK_ID";
  pk->ObjectID = 10;
  pk->Unique = pk->Primary = true;
  pk->RootPageNo = 7;
  pk->AssignByNames({"ID"}, {"ASC"}, {"CASE"});
  auto* tmp = x.AddCreated();
  tmp->Name = "TMP";
  tmp->ObjectID = 12;
  tmp->Temporary = true;
  tmp->SessionID = 3;
  tmp->AssignByNames({"NAME"}, {"ASC"}, {"CASE"});
  auto* ix = x.AddCreated();
  ix->Name = "IX_NAME";
  ix->ObjectID = 11;
  ix->AssignByNames({"NAME", "ID"}, {"DESC", "ASC"}, {"NO_CASE", "CASE"});
  // The indexed size is set after AssignByNames, which creates the columns.
  ix->Columns(0).MaxIndexedSize = 40;
}

// Builds one constraint of each stored kind: primary, not-null and check.
void MakeConstraints(TORVConstraintDefs& c) {
  auto* pk = c.AddPK();
  pk->Name = "PK1";
  pk->ObjectID = 20;
  pk->TableName = "T";
  pk->TableObjectID = 1;
  pk->IndexName = "PK_ID";
  pk->IndexObjectID = 10;
  pk->Columns.push_back({"ID", 5});
  auto* nn = c.AddNotNull();
  nn->Name = "NN1";
  nn->ObjectID = 21;
  nn->SetNames("NAME", "T", "");
  nn->TableObjectID = 1;
  nn->ColumnObjectID = 6;
  auto* ck = c.AddCheck();
  ck->Name = "CK1";
  ck->ObjectID = 22;
  ck->TableSchemaName = "S";
  ck->SetNames("ID", "T", "");
  ck->TableObjectID = 1;
  ck->ColumnObjectID = 5;
  ck->MinValue->SetDataAsSignedInt32(1);
  // A NULL maximum that keeps its type, bftSignedInt32, which must survive the round trip.
  ck->MaxValue->Clear(bftSignedInt32);
}

TEST(TORVDefsStream, WritesTheLayoutPackedByPython) {
  const auto& golden = Golden();
  // Anything but three lines means the script failed, and the comparisons below would be
  // meaningless.
  ASSERT_EQ(golden.size(), 3u) << "python3 could not pack the reference streams";
  TORVFieldDefs f;
  MakeFields(f);
  // aftInteger, aftString and aftBlob map to these base types.
  ASSERT_EQ(f[0]->BaseFieldType, bftSignedInt32);
  ASSERT_EQ(f[1]->BaseFieldType, bftVarchar);
  ASSERT_EQ(f[2]->BaseFieldType, bftBlob);
  TORVIndexDefs x;
  MakeIndexes(x);
  TORVConstraintDefs c;
  MakeConstraints(c);
  // Each saved list must equal its packed line byte for byte.
  EXPECT_EQ(Hex(Saved(f)), golden[0]);
  EXPECT_EQ(Hex(Saved(x)), golden[1]);
  EXPECT_EQ(Hex(Saved(c)), golden[2]);
}

TEST(TORVDefsStream, ReadsThePythonBytesBackWhole) {
  const auto& golden = Golden();
  ASSERT_EQ(golden.size(), 3u);
  platform::TMemoryStream fs(FromHex(golden[0]));
  TORVFieldDefs f;
  f.LoadFromStream(fs);
  ASSERT_EQ(f.GetCount(), 3);
  // All three defs were loaded from the stream, not created.
  EXPECT_EQ(f.FLoadedItemCount, 3);
  EXPECT_EQ(f[1]->DefaultValue->GetDataAsAnsiString(), "abc");
  // 31 is the 30 characters plus the terminator.
  EXPECT_EQ(f[1]->MemoryDataSize, 31);
  // A non-BLOB field stores no BLOB settings and keeps its creation values.
  EXPECT_EQ(f[0]->BLOBBlockSize, 102400);
  EXPECT_EQ(f[0]->BLOBCompressionAlgorithm, 0);
  EXPECT_EQ(f[2]->BLOBCompressionAlgorithm, 1);
  EXPECT_EQ(f[2]->BLOBCompressionMode, 5);
  EXPECT_EQ(f[2]->BLOBBlockSize, 65536);
  EXPECT_EQ(f[2]->AutoincMinValue, -5);
  EXPECT_TRUE(f[2]->AutoincCycled);
  // A BLOB takes 10 bytes in memory and 6 on disk.
  EXPECT_EQ(f[2]->MemoryDataSize, 10);
  EXPECT_EQ(f[2]->DiskDataSize, 6);
  // Saving what was read gives the same bytes back.
  EXPECT_EQ(Hex(Saved(f)), golden[0]);

  platform::TMemoryStream xs(FromHex(golden[1]));
  TORVIndexDefs x;
  x.LoadFromStream(xs);
  // Only two indexes come back, because the temporary TMP is not stored, so IX_NAME is second.
  ASSERT_EQ(x.GetCount(), 2);
  EXPECT_EQ(x[1]->Name, "IX_NAME");
  EXPECT_TRUE(x[1]->Columns(0).Descending);
  EXPECT_TRUE(x[1]->Columns(0).CaseInsensitive);
  EXPECT_EQ(x[1]->Columns(0).MaxIndexedSize, 40);
  EXPECT_EQ(x[0]->RootPageNo, 7);
  EXPECT_FALSE(x[0]->Temporary);
  // A loaded non-temporary index carries session -1.
  EXPECT_EQ(x[0]->SessionID, -1);
  EXPECT_EQ(Hex(Saved(x)), golden[1]);

  platform::TMemoryStream cs(FromHex(golden[2]));
  TORVConstraintDefs c;
  c.LoadFromStream(cs);
  ASSERT_EQ(c.GetCount(), 3);
  EXPECT_NE(dynamic_cast<TORVConstraintDefPrimary*>(c.GetDef(0)), nullptr);
  auto* ck = dynamic_cast<TORVConstraintDefCheck*>(c.GetDef(2));
  ASSERT_NE(ck, nullptr);
  EXPECT_EQ(ck->TableSchemaName, "S");
  EXPECT_EQ(ck->MinValue->GetDataAsSignedInt32(), 1);
  // The NULL maximum comes back NULL with its type.
  EXPECT_TRUE(ck->MaxValue->GetIsNull());
  EXPECT_EQ(ck->MaxValue->DataType(), bftSignedInt32);
  EXPECT_EQ(Hex(Saved(c)), golden[2]);
}

// Every cut of a stored form is refused with an engine error, never read past its end.
TEST(TORVDefsStream, EveryTruncationIsAnEngineError) {
  const auto& golden = Golden();
  ASSERT_EQ(golden.size(), 3u);
  // Tries every prefix from empty up to one byte short of the whole, for each of the three forms.
  for (size_t which = 0; which < 3; ++which) {
    const Bytes full = FromHex(golden[which]);
    for (size_t len = 0; len < full.size(); ++len) {
      // The cast keeps the iterator arithmetic signed.
      platform::TMemoryStream s(Bytes(full.begin(), full.begin() + static_cast<long>(len)));
      std::unique_ptr<TORVMetaObjectDefs> defs;
      if (which == 0) defs = std::make_unique<TORVFieldDefs>();
      if (which == 1) defs = std::make_unique<TORVIndexDefs>();
      if (which == 2) defs = std::make_unique<TORVConstraintDefs>();
      // Each cut must throw EORVException, rather than read past the end or succeed.
      EXPECT_THROW(defs->LoadFromStream(s), EORVException) << which << " cut at " << len;
    }
  }
}

TEST(TORVDefsStream, DamagedItemsAreRefusedWithTheirReadCode) {
  // Loads bytes as a constraint list; only the error it raises matters here.
  auto load_constraints = [](Bytes b) {
    platform::TMemoryStream s(std::move(b));
    TORVConstraintDefs c;
    c.LoadFromStream(s);
  };
  // ctFK and any value past ctCheck.
  ExpectCode(30316, [&] { load_constraints({1, 0, 0, 0, 1}); }, "Unknown Constraint Type: '1' - Native error: 30316");
  ExpectCode(30316, [&] { load_constraints({1, 0, 0, 0, 9}); });
  // A count of -1 is refused before any item is read.
  ExpectCode(10159, [&] { load_constraints({0xFF, 0xFF, 0xFF, 0xFF}); });

  // A unique constraint whose name count disagrees with the name's own length byte.
  Bytes unique = {1, 0, 0, 0, ctUnique, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  unique.insert(unique.end(), {4, 0, 0, 0, 1, 'A'});
  // The count mismatch is refused with 30306, and the count far too large below it with 30305.
  ExpectCode(30306, [&] { load_constraints(unique); });
  Bytes huge = {1, 0, 0, 0, ctUnique, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0x7F};
  ExpectCode(30305, [&] { load_constraints(huge); });

  // A field def with a storage type byte beyond the known types.
  Bytes field = {1, 0, 0, 0, 1, 'F', 1, 0, 0, 0, 200, 7};
  platform::TMemoryStream fs(field);
  TORVFieldDefs f;
  ExpectCode(10187, [&] { f.LoadFromStream(fs); });
  EXPECT_EQ(f.GetCount(), 1) << "the defs read so far stay in the collection";

  // An index def with a negative column count.
  Bytes index = {1, 0, 0, 0, 1, 'I', 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  platform::TMemoryStream xs(index);
  TORVIndexDefs x;
  // A negative column count is refused with 10352.
  ExpectCode(10352, [&] { x.LoadFromStream(xs); });
}

TEST(TORVDefsStream, LongConstraintNamesRoundTrip) {
  TORVConstraintDefs c;
  auto* nn = c.AddNotNull();
  // SetNames cuts the column name of 300 to 255 at once, while the table name of 255 is kept.
  nn->SetNames(std::string(300, 'c'), std::string(255, 't'), "s");
  EXPECT_EQ(nn->ColumnName.size(), 255u);
  auto* u = c.AddUnique();
  u->TableName = std::string(255, 'u');
  platform::TMemoryStream s;
  c.SaveToStream(s);
  s.SetPosition(0);
  TORVConstraintDefs back;
  back.LoadFromStream(s);
  // The one-byte count form holds names of up to 254 characters; the four-byte form 255.
  EXPECT_EQ(static_cast<TORVConstraintDefNotNull*>(back.GetDef(0))->ColumnName, std::string(254, 'c'));
  EXPECT_EQ(static_cast<TORVConstraintDefUnique*>(back.GetDef(1))->TableName, std::string(255, 'u'));
  // The load consumed the stream to its end, so no bytes are left unread.
  EXPECT_EQ(s.GetPosition(), s.GetSize());
}

TEST(TORVFieldDef, TypesSizesAndOffsets) {
  TORVFieldDef d;
  d.SetFieldDefDataType(aftWideString, 20);
  // A wide string maps to bftWideVarchar, and 20 characters take 42 bytes, (20 + 1) * 2, in memory
  // and on disk.
  EXPECT_EQ(d.BaseFieldType, bftWideVarchar);
  EXPECT_EQ(d.MemoryDataSize, 42);
  EXPECT_EQ(d.DiskDataSize, 42);
  // aftUnknown (30007) and bftUnknown (30008) are refused as types.
  ExpectCode(30007, [&] { d.SetFieldDefDataType(aftUnknown, 0); });
  ExpectCode(30008, [&] { d.SetFieldDefDataType(bftUnknown, 0); });
  // 0x40000000 wide characters would need (0x40000000 + 1) * 2 bytes, past the 31-bit limit, so
  // 30051 is raised.
  ExpectCode(30051, [&] { d.SetFieldDefDataType(aftWideString, 0x40000000); });

  TORVFieldDefs f;
  // Nine fields, all integers except F1, which is a BLOB.
  for (int i = 0; i < 9; ++i) {
    auto* x = f.AddCreated();
    x->Name = "F" + std::to_string(i);
    x->SetFieldDefDataType(i == 1 ? aftBlob : aftInteger, 0);
  }
  f.RecalcFieldOffsets();
  // Nine fields need 9 null bits, which take two bytes, so the first field starts at 2.
  EXPECT_EQ(f[0]->MemoryOffset, 2);
  EXPECT_EQ(f[0]->DiskOffset, 2);
  // F2 follows F0's 4 bytes and F1's BLOB, which takes 10 bytes in memory and 6 on disk.
  EXPECT_EQ(f[2]->MemoryOffset, 2 + 4 + 10);
  EXPECT_EQ(f[2]->DiskOffset, 2 + 4 + 6);
  // Eight integers of 4 bytes and one BLOB behind the two flag bytes: 44 bytes in memory and 40 on
  // disk.
  EXPECT_EQ(f.GetMemoryRecordBufferSize(), 2 + 8 * 4 + 10);
  EXPECT_EQ(f.GetDiskRecordBufferSize(), 2 + 8 * 4 + 6);
}

// Stored field sizes that each pass on their own but whose sum passes the largest record buffer
// (31 bits), as a damaged or hostile table definition can hold them: the offsets are refused
// with the size instead of wrapping, for the memory and the disk form alike.
TEST(TORVFieldDefs, OffsetsOfAHostileDefinitionBeyondTheLargestRecordAreRefused) {
  // fits says whether the offsets may be computed; end is the record size expected, or the one the
  // error must report.
  struct Case {
    const char* what;
    std::vector<std::pair<TORVAdvancedFieldType, int32_t>> fields;
    bool fits;
    int64_t end;  // the record size: null flags and every field
  };
  // A wide string of n takes (n + 1) * 2 bytes and a text of n takes n + 1. So 0x3FFFFFFE wide
  // characters plus one flag byte is exactly INT32_MAX. The last case's memory size, 1 +
  // 0x7FFFFFF6 + 10, is 0x80000001, while its disk size, using 6 for the BLOB, is 0x7FFFFFFD.
  const Case cases[] = {
      // 1 byte of null flags and 2^31 - 2 bytes of text: the largest record there is.
      {"one field of the largest size", {{aftWideString, 0x3FFFFFFE}}, true, INT32_MAX},
      {"a field behind it", {{aftWideString, 0x3FFFFFFE}, {aftLargeint, 0}}, false, int64_t{INT32_MAX} + 8},
      {"two large texts", {{aftString, 0x3FFFFFFE}, {aftWideString, 0x3FFFFFFE}}, false, 1 + 0x3FFFFFFF + 0x7FFFFFFEll},
      // A BLOB takes 10 bytes in memory and 6 on disk: only the memory form passes the limit.
      {"a BLOB at the limit", {{aftWideString, 0x3FFFFFFA}, {aftBlob, 0}}, false, 1 + 0x7FFFFFF6ll + 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made, stored and read back as a table's metadata is.
    TORVFieldDefs made;
    for (const auto& [type, size] : c.fields) {
      TORVFieldDef* f = made.AddCreated();
      f->Name = "F" + std::to_string(made.GetCount());
      f->SetFieldDefDataType(type, size);
    }
    // Saving and loading runs the sizes through the stored form, as opening a table from disk
    // would.
    platform::TMemoryStream stored;
    made.SaveToStream(stored);
    stored.SetPosition(0);
    TORVFieldDefs read;
    read.LoadFromStream(stored);
    // The single field sits right after the one byte of null flags.
    if (c.fits) {
      read.RecalcFieldOffsets();
      EXPECT_EQ(read.GetMemoryRecordBufferSize(), c.end);
      EXPECT_EQ(read[read.GetCount() - 1]->MemoryOffset, 1);
      continue;
    }
    // Both the offset pass and the size query must refuse with 30051, naming the exact record
    // size.
    for (const bool offsets : {true, false}) {
      try {
        if (offsets)
          read.RecalcFieldOffsets();
        else
          (void)read.GetMemoryRecordBufferSize();
        // Reached only when nothing throws.
        ADD_FAILURE() << "no error";
      } catch (const EORVException& e) {
        EXPECT_EQ(e.NativeError(), 30051);
        EXPECT_NE(std::string(e.what()).find("Record buffer size " + std::to_string(c.end) + " exceeds the limit"),
                  std::string::npos)
            << e.what();
      }
    }
  }
}

TEST(TORVMetaObjectDefs, LookupAssignAndListOperations) {
  TORVFieldDefs f;
  MakeFields(f);
  // Name lookup ignores case, and both lookups answer nullptr when nothing matches.
  EXPECT_EQ(f.GetDefNumberByName("name"), 1);
  EXPECT_EQ(f.GetDefByName("nope"), nullptr);
  EXPECT_EQ(f.GetDefNumberByObjectId(7), 2);
  EXPECT_EQ(f.GetDefByObjectId(99), nullptr);

  TORVFieldDefs copy;
  // Assign copies every def, offsets included.
  copy.Assign(f);
  ASSERT_EQ(copy.GetCount(), 3);
  f[1]->DefaultValue->SetDataAsAnsiString("xyz");
  EXPECT_EQ(copy[1]->DefaultValue->GetDataAsAnsiString(), "abc") << "the default is copied, not shared";
  EXPECT_EQ(copy[2]->MemoryOffset, f[2]->MemoryOffset);

  f[2]->Name = "id";
  // PIC renamed to "id" clashes with ID, since names compare without case, so 10424 is raised with
  // the duplicate named in the message.
  ExpectCode(10424, [&] { copy.Assign(f); }, "Duplicate field name id - Native error: 10424");

  ASSERT_EQ(copy.GetCount(), 2) << "the defs assigned before the duplicate stay";
  // Move(0, 1) puts ID second.
  copy.Move(0, 1);
  EXPECT_EQ(copy[1]->Name, "ID");
  copy.Delete(0);
  EXPECT_EQ(copy.GetCount(), 1);
  // Bad positions throw std::out_of_range rather than an engine error.
  EXPECT_THROW(copy.Delete(5), std::out_of_range);
  EXPECT_THROW(copy.GetDef(-1), std::out_of_range);

  TORVMetaObjectDefs base;
  // The base class creates no defs of its own, so 30339 is raised.
  ExpectCode(30339, [&] { base.InternalAddCreated(); },
             "The method 'InternalAddCreated' not overrided in class 'TORVMetaObjectDefs' - Native error: 30339");

  TORVConstraintDefs c, cc;
  MakeConstraints(c);
  cc.Assign(c);
  ASSERT_EQ(cc.GetCount(), 3);
  // A copied constraint list stores the same bytes.
  EXPECT_EQ(Saved(cc), Saved(c));
  // A foreign-key def makes Assign refuse the whole source with 30035.
  c.Add(std::make_unique<TORVConstraintDef>(ctFK));
  ExpectCode(30035, [&] { cc.Assign(c); });

  TORVIndexDefs x, xc;
  MakeIndexes(x);
  xc.Assign(x);
  // Unlike the stored form, Assign keeps the temporary TMP with its session.
  ASSERT_EQ(xc.GetCount(), 3);
  EXPECT_TRUE(xc[1]->Temporary);
  EXPECT_EQ(xc[1]->SessionID, 3);
  EXPECT_EQ(xc[2]->ColumnCount(), 2);
  EXPECT_EQ(xc[2]->Columns(0).MaxIndexedSize, 40);
  // Names and orders must count alike (10278), and a case list of another count, here empty, is
  // refused with 10279.
  ExpectCode(10278, [&] { xc[0]->AssignByNames({"A", "B"}, {"ASC"}, {"CASE", "CASE"}); });
  ExpectCode(10279, [&] { xc[0]->AssignByNames({"A"}, {"ASC"}, {}); });
}

// A list assigned over one of the same shape (a cursor reopened on its table) keeps its
// definition objects yet must hold exactly what a list assigned anew holds: stored form, the
// members that are not stored, and nothing left of what it held before.
TEST(TORVMetaObjectDefs, AssignOverAListOfTheSameShapeEqualsAFreshCopy) {
  // The old contents: the same kinds in the same order, every value different.
  TORVFieldDefs f, oldf;
  MakeFields(f);
  MakeFields(oldf);
  // Every old def differs from its new counterpart in name, id and field-number reference.
  for (int32_t i = 0; i < oldf.GetCount(); ++i) {
    oldf[i]->Name += "_OLD";
    oldf[i]->ObjectID += 100;
    oldf[i]->FieldNoReference = 9;
  }
  // Types and defaults differ as well, so any member Assign failed to overwrite would show.
  oldf[0]->SetFieldDefDataType(aftString, 12);
  oldf[0]->DefaultValue->SetDataAsAnsiString("stale");
  oldf[1]->SetFieldDefDataType(aftLargeint, 0);
  oldf[1]->DefaultValue->Clear(bftSignedInt64);
  oldf.RecalcFieldOffsets();

  TORVFieldDefs reused, fresh;
  reused.Assign(oldf);
  // Kept to check that the second Assign reuses this object.
  const TORVFieldDef* first = reused[0];
  reused.Assign(f);
  fresh.Assign(f);
  EXPECT_EQ(reused[0], first) << "the same shape keeps the definition objects";
  // The stored members match those of a fresh copy.
  EXPECT_EQ(Saved(reused), Saved(fresh));
  // Members outside the stored form must match too, so the reused defs keep nothing of the old
  // list.
  for (int32_t i = 0; i < f.GetCount(); ++i) {
    SCOPED_TRACE(f[i]->Name);
    EXPECT_EQ(reused[i]->MemoryOffset, fresh[i]->MemoryOffset);
    EXPECT_EQ(reused[i]->DiskOffset, fresh[i]->DiskOffset);
    EXPECT_EQ(reused[i]->MemoryDataSize, fresh[i]->MemoryDataSize);
    EXPECT_EQ(reused[i]->FieldNoReference, fresh[i]->FieldNoReference);
    EXPECT_EQ(reused[i]->DefaultValue->GetIsNull(), fresh[i]->DefaultValue->GetIsNull());
  }

  // Another shape (one definition fewer; kinds in another order) is replaced whole.
  TORVFieldDefs shorter;
  MakeFields(shorter);
  // Dropping PIC leaves two defs, which is another shape.
  shorter.Delete(2);
  reused.Assign(shorter);
  ASSERT_EQ(reused.GetCount(), 2);
  EXPECT_EQ(Saved(reused), Saved(shorter));

  struct Case {
    const char* what;
    std::function<void(TORVConstraintDefs&)> old_list;
  };
  // The old constraint lists have the same kinds with other values, the same count with other
  // kinds, or nothing; each must end equal to c after Assign.
  const std::vector<Case> constraint_cases = {
      {"same kinds, other values",
       [](TORVConstraintDefs& c) {
         MakeConstraints(c);
         c.GetDef(0)->Name = "OLD_PK";
         static_cast<TORVConstraintDefPrimary*>(c.GetDef(0))->Columns.push_back({"NAME", 6});
         auto* ck = static_cast<TORVConstraintDefCheck*>(c.GetDef(2));
         ck->MinValue->SetDataAsSignedInt32(-40);
         ck->MaxValue->SetDataAsSignedInt32(40);
       }},
      {"same count, other kinds",
       [](TORVConstraintDefs& c) {
         c.AddCheck()->Name = "A";
         c.AddUnique()->Name = "B";
         c.AddNotNull()->Name = "C";
       }},
      {"empty", [](TORVConstraintDefs&) {}},
  };
  TORVConstraintDefs c;
  MakeConstraints(c);
  for (const Case& k : constraint_cases) {
    SCOPED_TRACE(k.what);
    TORVConstraintDefs old, target;
    k.old_list(old);
    // First fill target with the old list, then assign c over it.
    target.Assign(old);
    target.Assign(c);
    EXPECT_EQ(Saved(target), Saved(c));
  }

  TORVIndexDefs x, oldx, xr;
  MakeIndexes(x);
  MakeIndexes(oldx);
  oldx[1]->Temporary = false;
  oldx[1]->SessionID = 44;
  // The old IX_NAME has one column and the new one has two, so the column count must follow.
  oldx[2]->AssignByNames({"PIC"}, {"ASC"}, {"CASE"});
  xr.Assign(oldx);
  xr.Assign(x);
  EXPECT_EQ(Saved(xr), Saved(x));
  // Temporary and SessionID are not stored, so they are checked directly.
  EXPECT_TRUE(xr[1]->Temporary);
  EXPECT_EQ(xr[1]->SessionID, 3);
  EXPECT_EQ(xr[2]->ColumnCount(), 2);
  EXPECT_EQ(xr[2]->Columns(0).MaxIndexedSize, 40);

  // A duplicate name met while overwriting leaves what a fresh assign leaves: the definitions
  // before it.
  TORVFieldDefs dup;
  MakeFields(dup);
  dup[2]->Name = "id";
  TORVFieldDefs target;
  // target holds ID, NAME and PIC, while dup's PIC is renamed id.
  target.Assign(f);
  ExpectCode(10424, [&] { target.Assign(dup); });
  // ID and NAME were overwritten before the clash and PIC was dropped, so two defs remain.
  EXPECT_EQ(target.GetCount(), 2);

  // Two unique indexes over one column carry two constraints of one name (C_Unique$ID): a
  // constraint list takes them over a list of the same shape as a fresh copy takes them.
  TORVConstraintDefs pair, earlier, over;
  // Two unique constraints both named C_Unique$ID over different indexes, and an earlier list of
  // two uniques with other names.
  for (int32_t i = 0; i < 2; ++i) {
    auto* u = pair.AddUnique();
    u->Name = "C_Unique$ID";
    u->IndexName = i ? "P_i4" : "P_i3";
    u->IndexObjectID = 5 + 2 * i;
    u->Columns.push_back({"ID", 1});
    earlier.AddUnique()->Name = i ? "C_Unique$A" : "C_Unique$ID";
  }
  over.Assign(earlier);
  ASSERT_NO_THROW(over.Assign(pair));
  EXPECT_EQ(Saved(over), Saved(pair));
  // Assigning the same list again, over a target of its own shape, must still not throw on the
  // repeated name.
  ASSERT_NO_THROW(over.Assign(pair));
  EXPECT_EQ(Saved(over), Saved(pair));
}

// FindIndex returns the ObjectID of an index whose leading columns match the names, order and case
// asked for, or -1. Temporary indexes serve only their own session, and CASE asks nothing of a
// non-text column.
TEST(TORVIndexDefs, FindIndexMatchesLeadingColumns) {
  TORVFieldDefs f;
  auto* name = f.AddCreated();
  name->Name = "NAME";
  name->SetFieldDefDataType(aftString, 20);
  auto* num = f.AddCreated();
  num->Name = "NUM";
  num->SetFieldDefDataType(aftInteger, 0);
  TORVIndexDefs x;
  auto* a = x.AddCreated();
  a->ObjectID = 40;
  // DATE is not a field of f, yet a search on NAME alone still matches the leading column.
  a->AssignByNames({"NAME", "DATE"}, {"ASC", "ASC"}, {"CASE", "CASE"});
  auto* b = x.AddCreated();
  b->ObjectID = 41;
  b->AssignByNames({"NUM"}, {"ASC"}, {"CASE"});
  auto* t = x.AddCreated();
  t->ObjectID = 42;
  t->Temporary = true;
  t->SessionID = 7;
  t->AssignByNames({"NUM"}, {"DESC"}, {"NO_CASE"});

  struct Case {
    Names names, order, cs;
    int32_t session, expected;
  } cases[] = {
      {{"name"}, {"ASC"}, {"CASE"}, 1, 40},
      {{"NAME"}, {"DESC"}, {"CASE"}, 1, -1},
      {{"NAME", "DATE"}, {"", ""}, {"", ""}, 1, 40},
      {{"NAME", "DATE", "X"}, {"", "", ""}, {"", "", ""}, 1, -1},
      {{"NUM"}, {"ASC"}, {"NO_CASE"}, 1, -1},  // an integer column marked case-sensitive
      {{"NUM"}, {"ASC"}, {"CASE"}, 1, 41},
      {{"NUM"}, {"DESC"}, {"NO_CASE"}, 1, -1},  // another session's temporary index
      {{"NUM"}, {"DESC"}, {"NO_CASE"}, 7, 42},
      {{"NUM"}, {"DESC"}, {"CASE"}, 7, 42},  // CASE asks nothing of a non-text column
  };
  // Among the rows, lower-case names match, empty order or case strings match any, and one column
  // too many fails.
  for (const auto& c : cases) {
    EXPECT_EQ(x.FindIndex(&c.names, &c.order, &c.cs, c.session, &f), c.expected) << c.names[0] << " " << c.order[0];
  }
  // A case-insensitive index does not serve a case-sensitive search on text.
  a->Columns(0).CaseInsensitive = true;
  const Names n1{"NAME"}, asc{"ASC"}, cs{"CASE"}, two{"A", "B"};
  EXPECT_EQ(x.FindIndex(&n1, &asc, &cs, 1, &f), -1);
  EXPECT_FALSE(x.IsIndexExists(&n1, &asc, &cs, 1, &f));
  // A null names, order or case list gives 10389, 10390 or 10391; an order or case count differing
  // from the names gives 10276 or 10277.
  ExpectCode(10389, [&] { x.FindIndex(nullptr, &asc, &cs, 1, &f); });
  ExpectCode(10390, [&] { x.FindIndex(&n1, nullptr, &cs, 1, &f); });
  ExpectCode(10391, [&] { x.FindIndex(&n1, &asc, nullptr, 1, &f); });
  ExpectCode(10276, [&] { x.FindIndex(&two, &asc, &cs, 1, &f); });
  const Names asc2{"ASC", "ASC"};
  ExpectCode(10277, [&] { x.FindIndex(&two, &asc2, &cs, 1, &f); });
}

// Keeps the text it was parsed from; its value is never asked for here.
class FakeExpression : public IORVDefaultValueExpression {
 public:
  explicit FakeExpression(std::string t) : text(std::move(t)) {}
  const TORVVariant* GetValue(bool) override { return nullptr; }
  std::string text;
};

// Treats only the text CURRENT_DATE as non-constant and counts how many texts it parses.
class FakeExpressionFactory : public IORVDefaultValueExpressionFactory {
 public:
  bool IsNonConstantExpression(const TORVVariant& Value) override {
    return Value.GetDataAsAnsiString() == "CURRENT_DATE";
  }
  std::unique_ptr<IORVDefaultValueExpression> ParseForDefaultValueExpression(const std::string& Text) override {
    ++parsed;
    return std::make_unique<FakeExpression>(Text);
  }
  int parsed = 0;
};

TEST(TORVFieldDef, NonConstantDefaultsBecomeExpressions) {
  FakeExpressionFactory factory;
  // Installed globally for this test, with the previous factory restored at the end.
  auto* previous = SetDefaultValueExpressionFactory(&factory);
  TORVFieldDefs f;
  auto* d = f.AddCreated();
  d->Name = "D";
  d->SetFieldDefDataType(aftString, 20);
  d->DefaultValue->SetDataAsAnsiString("CURRENT_DATE");
  auto* k = f.AddCreated();
  k->Name = "K";
  k->SetFieldDefDataType(aftString, 20);
  k->DefaultValue->SetDataAsAnsiString("abc");

  TORVFieldDefs back;
  platform::TMemoryStream s;
  f.SaveToStream(s);
  s.SetPosition(0);
  back.LoadFromStream(s);
  // Loading turned D's non-constant default into an expression, while K's constant default got
  // none.
  ASSERT_NE(back[0]->DefaultValueExpr, nullptr);
  EXPECT_EQ(static_cast<FakeExpression*>(back[0]->DefaultValueExpr.get())->text, "CURRENT_DATE");
  EXPECT_EQ(back[1]->DefaultValueExpr, nullptr);

  TORVFieldDef copy;
  copy.Assign(*back[0]);
  // Assign gives the copy an expression object of its own, not a pointer to back[0]'s.
  EXPECT_NE(copy.DefaultValueExpr, nullptr);
  EXPECT_NE(copy.DefaultValueExpr.get(), back[0]->DefaultValueExpr.get());
  // Two parses in all, both of D's one default text.
  EXPECT_EQ(factory.parsed, 2);
  SetDefaultValueExpressionFactory(previous);
}

}  // namespace
}  // namespace orv
