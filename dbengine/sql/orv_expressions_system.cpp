// MIMETOBIN, LASTAUTOINC and ROWNUM.
#include <memory>
#include <stdexcept>
#include <string>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/file/orv_cipher_util.h"
#include "dbengine/sql/orv_expressions_functions.h"
#include "dbengine/sql/orv_expressions_results.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/cp1252.h"

namespace orv {

// ---- MIMETOBIN ------------------------------------------------------------------------------

TORVVariant& TORVExprNodeBlob::GetDataValue() {
  // The operand is read before Value is reset, so a NULL operand leaves a NULL BLOB as the result
  // rather than the previous evaluation's bytes.
  const TORVVariant& v = Operand(0).GetDataValue();
  Value.Clear(bftBlob);
  if (v.IsNull()) return Value;
  const std::string text = v.GetDataAsAnsiString();
  // The operand's 8-bit text goes through the MIME64 format as one run of its exact length, so an
  // embedded zero byte does not end the input.
  const std::string bytes = TStringFormat_MIME64::Class().ToStr(text.data(), static_cast<int>(text.size()));
  // The decoded bytes exactly: a BLOB carries no terminator. No bytes is no value.
  if (!bytes.empty()) Value.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), bftBlob, true);
  return Value;
}

// ---- LASTAUTOINC and ROWNUM -----------------------------------------------------------------

namespace {

// Stays null until SetAutoincTableFactory registers a factory; while it is null, building a
// LASTAUTOINC node throws.
IORVAutoincTableFactory* g_autoinc_table_factory = nullptr;

// A table opened read-only through the table component, in the query's session and database
// (or MEMORY); its cursor's definitions and counters answer. Names arrive in the engine's 8-bit
// form and cross back to the component's UTF-8.
class TAccessAutoincTable final : public IORVAutoincTable {
 public:
  // The session is set first; InMemory picks the in-memory store instead of a database, so
  // DatabaseName is ignored for it.
  TAccessAutoincTable(const std::string& SessionName, const std::string& DatabaseName, const std::string& TableName,
                      bool InMemory) {
    table_.SetSessionName(SessionName);
    if (InMemory)
      table_.SetInMemory(true);
    else
      table_.SetDatabaseName(DatabaseName);
    table_.SetTableName(platform::Cp1252ToUtf8(TableName));
    table_.SetReadOnly(true);
    table_.Open();
  }
  // Returns false when the cursor has no definitions or no column of that name; DataType is then
  // left untouched.
  bool FindColumn(const std::string& ColumnName, TORVAdvancedFieldType& DataType) override {
    const TORVFieldDefs* defs = Defs();
    const int32_t no = defs ? defs->GetDefNumberByName(ColumnName) : -1;
    if (no < 0) return false;
    DataType = defs->GetDef(no)->AdvancedFieldType;
    return true;
  }
  // Unlike FindColumn, an unknown column here throws 30337, because there is no value to answer
  // with.
  int64_t LastAutoincValue(const std::string& ColumnName) override {
    const TORVFieldDefs* defs = Defs();
    const int32_t no = defs ? defs->GetDefNumberByName(ColumnName) : -1;
    if (no < 0) throw EORVException(30337, "Field '%s' not found", {ColumnName});
    return table_.Handle()->LastAutoincValue(no);
  }

 private:
  // Null while the table has no handle, which both lookups treat as a missing column.
  const TORVFieldDefs* Defs() const { return table_.Handle() ? table_.Handle()->FFieldDefs.get() : nullptr; }
  TORVTable table_;
};

class TAccessAutoincTables final : public IORVAutoincTableFactory {
 public:
  std::unique_ptr<IORVAutoincTable> OpenTable(const std::string& SessionName, const std::string& DatabaseName,
                                              const std::string& TableName, bool InMemory) override {
    return std::make_unique<TAccessAutoincTable>(SessionName, DatabaseName, TableName, InMemory);
  }
};

}  // namespace

// A function-local static, so one shared instance is built on the first call and lives until exit;
// registering it is left to the caller.
IORVAutoincTableFactory& AccessLayerAutoincTables() {
  static TAccessAutoincTables tables;
  return tables;
}

// Returns the factory that was registered before, so a caller can put it back; passing null
// unregisters.
IORVAutoincTableFactory* SetAutoincTableFactory(IORVAutoincTableFactory* Factory) {
  IORVAutoincTableFactory* previous = g_autoinc_table_factory;
  g_autoinc_table_factory = Factory;
  return previous;
}

TORVExprNodeSystem::TORVExprNodeSystem(TORVDataOperator Op, const std::string& SessionName,
                                       const std::string& DatabaseName, const std::string& TableName,
                                       const std::string& ColumnName, bool InMemory)
    : TORVExprNode(Op, true, false), FTableName(TableName), FColumnName(ColumnName), FInMemory(InMemory) {
  // Only LASTAUTOINC opens a table, so ROWNUM and the other operators need no factory.
  if (Op != doLASTAUTOINC) return;
  if (!g_autoinc_table_factory)
    throw std::logic_error("LASTAUTOINC(" + TableName + ", " + ColumnName +
                           ") needs the table component of the access layer to open the table, and none is "
                           "registered");
  // The table stays open from parsing until the node is destroyed.
  FTable = g_autoinc_table_factory->OpenTable(SessionName, DatabaseName, TableName, InMemory);
  // The column is checked while parsing, so a wrong name fails here with the same code as at
  // evaluation.
  if (!FTable->FindColumn(ColumnName, FFieldType)) throw EORVException(30337, "Field '%s' not found", {ColumnName});
}

TORVExprNodeSystem::~TORVExprNodeSystem() = default;

TORVVariant& TORVExprNodeSystem::GetDataValue() {
  switch (Operator) {
    case doLASTAUTOINC:
      // The value is first reset to NULL of the column's base type; SetInt64Result then clears it
      // again to signed 64-bit when that base type differs.
      SetNullResult(Value, AdvancedFieldTypeToBaseFieldType(FFieldType));
      SetInt64Result(Value, FTable->LastAutoincValue(FColumnName));
      break;
    // Pre-incremented on each evaluation, so the number grows by one per call of GetDataValue.
    case doROWNUM: SetInt32Result(Value, ++FRowNumValue); break;
    default: throw EORVException(30338, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  }
  return Value;
}

TORVAdvancedFieldType TORVExprNodeSystem::GetDataType() {
  switch (Operator) {
    // Fixed at construction by FindColumn.
    case doLASTAUTOINC: return FFieldType;
    case doROWNUM: return aftInteger;
    default: return aftUnknown;
  }
}

}  // namespace orv
