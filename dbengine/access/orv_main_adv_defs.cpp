/*
 * Converts table and index definitions between three forms: the platform dataset's TFieldDefs and
 * TIndexDefs, the advanced definitions (TORVAdvFieldDef/TORVAdvIndexDef lists holding defaults,
 * bounds, autoincrement and BLOB settings), and the engine's TORVFieldDefs, TORVIndexDefs and
 * TORVConstraintDefs. Going down to the engine, a field's Required flag and Min/Max values become
 * NOT NULL and CHECK constraints, and index field lists in text form become per-column index
 * settings. Coming back up, those constraints are folded into the fields again, and each default
 * read is recorded so that CarriesStoredDefault can tell whether it has changed since. Engine
 * names are 8-bit (CP-1252) strings cut to 255 characters and are converted to UTF-8 for the
 * platform side. Index column lists are strings whose items are separated by ';' or ','.
 */
#include "dbengine/access/orv_main_adv_defs.h"

#include "dbengine/access/orv_main_names.h"

#include <cstring>
#include <stdexcept>

#include "dbengine/storage/orv_base_engine_constraints.h"
#include "dbengine/storage/orv_compression_streams.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_str_utils.h"
#include "platform/base/cp1252.h"
#include "platform/base/number_parse.h"
#include "platform/data/dataset.h"
#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"

namespace orv {

using platform::data::TFieldDefs;
using platform::data::TFieldType;
using platform::data::TIndexDefs;

namespace {

// The engine keeps names as 8-bit short strings.
std::string ShortName(const std::string& Name) { return Name.substr(0, 255); }

// Engine names are CP-1252 bytes; the platform's definitions hold UTF-8 text.
std::string ToPlatformText(const std::string& Ansi) { return platform::Cp1252ToUtf8(Ansi); }

// Only the bytes 'a' to 'z' change; every other byte, including 8-bit letters, stays as it is.
std::string AsciiUpper(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

// Equal regardless of case as AnsiUpperCase folds it; used by the lookups and deletes that go by
// name.
bool SameAnsiText(const std::string& A, const std::string& B) { return AnsiUpperCase(A) == AnsiUpperCase(B); }

// Blanks and control characters off both ends.
std::string Trim(const std::string& S) {
  // Every byte at or below ' ' counts as blank, so " \tA \r" gives "A" and an all-blank string
  // gives "".
  size_t begin = 0, end = S.size();
  while (begin < end && static_cast<unsigned char>(S[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(S[end - 1]) <= ' ') --end;
  return S.substr(begin, end - begin);
}

// Case-insensitive membership, used to test an index column against the descending and
// case-insensitive lists.
bool ListContains(const std::vector<std::string>& List, const std::string& Name) {
  for (const std::string& item : List)
    if (SameAnsiText(item, Name)) return true;
  return false;
}

// Items joined with ';' and no separator at either end: {"A","B"} gives "A;B", and an empty list
// gives "".
std::string Joined(const std::vector<std::string>& Items) {
  std::string text;
  for (size_t i = 0; i < Items.size(); ++i) text += (i ? ";" : "") + Items[i];
  return text;
}

void CopyValue(TORVVariant& Target, const TORVVariant& Source) { Target.Assign(Source, true); }

// Bounds-checked access that throws std::out_of_range for a negative or too large index; the list
// keeps ownership of the returned object.
template <class Items>
auto* At(const Items& List, int32_t Index) {
  if (Index < 0 || static_cast<size_t>(Index) >= List.size()) throw std::out_of_range("List index out of bounds");
  return List[static_cast<size_t>(Index)].get();
}

}  // namespace

// ---- Field definitions --------------------------------------------------------------------------

TORVAdvFieldDef::TORVAdvFieldDef()
    : DefaultValue(std::make_unique<TORVVariant>(bftUnknown)),
      MinValue(std::make_unique<TORVVariant>(bftUnknown)),
      MaxValue(std::make_unique<TORVVariant>(bftUnknown)),
      BLOBBlockSize(DefaultBLOBBlockSize) {}

// A deep copy: each variant is copied into this definition's own objects, so the two definitions
// share no value afterwards.
void TORVAdvFieldDef::Assign(const TORVAdvFieldDef& Source) {
  if (&Source == this) return;
  Name = Source.Name;
  ObjectID = Source.ObjectID;
  DataType = Source.DataType;
  Required = Source.Required;
  Size = Source.Size;
  CopyValue(*DefaultValue, *Source.DefaultValue);
  // Reset first, so that a target holding a stored default ends with none when the source has
  // none.
  StoredDefaultValue.reset();
  if (Source.StoredDefaultValue) {
    StoredDefaultValue = std::make_unique<TORVVariant>(bftUnknown);
    CopyValue(*StoredDefaultValue, *Source.StoredDefaultValue);
  }
  HasStoredDefault = Source.HasStoredDefault;
  StoredDataType = Source.StoredDataType;
  StoredSize = Source.StoredSize;
  CopyValue(*MinValue, *Source.MinValue);
  CopyValue(*MaxValue, *Source.MaxValue);
  AutoincIncrement = Source.AutoincIncrement;
  AutoincInitialValue = Source.AutoincInitialValue;
  AutoincMinValue = Source.AutoincMinValue;
  AutoincMaxValue = Source.AutoincMaxValue;
  AutoincCycled = Source.AutoincCycled;
  BLOBCompressionAlgorithm = Source.BLOBCompressionAlgorithm;
  BLOBCompressionMode = Source.BLOBCompressionMode;
  BLOBBlockSize = Source.BLOBBlockSize;
}

// Records the type, size and default as they are now, that is, as read from storage, so
// CarriesStoredDefault can later tell whether a caller has changed them.
void TORVAdvFieldDef::NoteStoredDefault() {
  // Most columns have no default: theirs is noted without a value of its own (every open of a
  // query converts its tables' definitions).
  HasStoredDefault = true;
  StoredDefaultValue.reset();
  if (!DefaultValue->IsNull()) {
    StoredDefaultValue = std::make_unique<TORVVariant>(bftUnknown);
    CopyValue(*StoredDefaultValue, *DefaultValue);
  }
  StoredDataType = DataType;
  StoredSize = Size;
}

// True only once NoteStoredDefault has run and type, size and default are all unchanged; for a
// GUID column read with size 0 and later set to 38, the size difference is ignored.
bool TORVAdvFieldDef::CarriesStoredDefault() const {
  // A GUID column is read with size 0 and made with 38.
  return HasStoredDefault && DataType == StoredDataType && (Size == StoredSize || DataType == aftGuid) &&
         SameStoredValue(DefaultValue.get(), StoredDefaultValue.get());
}

TORVAdvFieldDef* TORVAdvFieldDefs::GetDef(int32_t Index) const { return At(FItems, Index); }

void TORVAdvFieldDefs::SetDef(int32_t Index, std::unique_ptr<TORVAdvFieldDef> Value) {
  // Called only for its index check, so a bad index throws before the old definition is freed by
  // the move.
  At(FItems, Index);
  FItems[static_cast<size_t>(Index)] = std::move(Value);
}

// Appended with the constructor's values (null default and bounds, DefaultBLOBBlockSize); the list
// owns it.
TORVAdvFieldDef* TORVAdvFieldDefs::AddFieldDef() {
  FItems.push_back(std::make_unique<TORVAdvFieldDef>());
  return FItems.back().get();
}

// Members not passed here keep the constructor's values.
TORVAdvFieldDef* TORVAdvFieldDefs::Add(const std::string& Name, TORVAdvancedFieldType DataType, int32_t Size,
                                       bool Required, TCompressionAlgorithm BLOBCompressionAlgorithm,
                                       uint8_t BLOBCompressionMode) {
  TORVAdvFieldDef* def = AddFieldDef();
  def->Name = Name;
  def->DataType = DataType;
  def->Size = Size;
  def->Required = Required;
  def->BLOBCompressionAlgorithm = BLOBCompressionAlgorithm;
  def->BLOBCompressionMode = BLOBCompressionMode;
  return def;
}

// Removes the first definition whose name matches regardless of case; pointers to it are left
// dangling, and when no name matches it throws 30349.
void TORVAdvFieldDefs::DeleteFieldDef(const std::string& FieldName) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    if (SameAnsiText((*it)->Name, FieldName)) {
      FItems.erase(it);
      return;
    }
  }
  throw EORVException(30349, "Field '%s' not found", {FieldName});
}

// Unlike DeleteFieldDef, case is ignored for ASCII letters only; returns the first match, or
// nullptr.
TORVAdvFieldDef* TORVAdvFieldDefs::Find(const std::string& Name) const {
  const std::string wanted = AsciiUpper(Name);
  for (const auto& def : FItems)
    if (AsciiUpper(def->Name) == wanted) return def.get();
  return nullptr;
}

// Self-assignment leaves the list as it is; otherwise the list is emptied first and refilled with
// deep copies in source order.
void TORVAdvFieldDefs::Assign(const TORVAdvFieldDefs& Source) {
  if (&Source == this) return;
  Clear();
  for (const auto& def : Source.FItems) AddFieldDef()->Assign(*def);
}

// ---- Index definitions --------------------------------------------------------------------------

void TORVAdvIndexDef::Assign(const TORVAdvIndexDef& Source) {
  Name = Source.Name;
  Fields = Source.Fields;
  DescFields = Source.DescFields;
  CaseInsFields = Source.CaseInsFields;
  Options = Source.Options;
  MaxIndexedSizes = Source.MaxIndexedSizes;
  Temporary = Source.Temporary;
}

// Throws std::out_of_range for an index outside the list.
TORVAdvIndexDef* TORVAdvIndexDefs::GetDef(int32_t Index) const { return At(FItems, Index); }

void TORVAdvIndexDefs::SetDef(int32_t Index, std::unique_ptr<TORVAdvIndexDef> Value) {
  // Checks the index before the old definition is replaced and freed.
  At(FItems, Index);
  FItems[static_cast<size_t>(Index)] = std::move(Value);
}

TORVAdvIndexDef* TORVAdvIndexDefs::AddIndexDef() {
  FItems.push_back(std::make_unique<TORVAdvIndexDef>());
  return FItems.back().get();
}

TORVAdvIndexDef* TORVAdvIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                                       bool Temporary, const std::string& DescFields,
                                       const std::string& CaseInsFields, const std::string& MaxIndexedSizes) {
  TORVAdvIndexDef* def = AddIndexDef();
  def->Name = Name;
  def->Fields = Fields;
  def->Options = Options;
  def->Temporary = Temporary;
  def->DescFields = DescFields;
  def->CaseInsFields = CaseInsFields;
  def->MaxIndexedSizes = MaxIndexedSizes;
  return def;
}

// First case-insensitive match only; when no name matches it throws 20190.
void TORVAdvIndexDefs::DeleteIndexDef(const std::string& IndexName) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    if (SameAnsiText((*it)->Name, IndexName)) {
      FItems.erase(it);
      return;
    }
  }
  throw EORVException(20190, "Index '%s' not found", {IndexName});
}

// Case is ignored here through AnsiUpperCase, unlike TORVAdvFieldDefs::Find.
TORVAdvIndexDef* TORVAdvIndexDefs::Find(const std::string& Name) const {
  for (const auto& def : FItems)
    if (SameAnsiText(def->Name, Name)) return def.get();
  return nullptr;
}

// With SkipTemporaryIndexes, an index is left out when it is flagged Temporary or when its
// upper-cased name contains "TEMPORARY" anywhere, so "MyTemporaryIdx" is dropped as well.
void TORVAdvIndexDefs::Assign(const TORVAdvIndexDefs& Source, bool SkipTemporaryIndexes) {
  if (&Source == this) return;
  Clear();
  for (const auto& def : Source.FItems) {
    if (SkipTemporaryIndexes &&
        (def->Temporary || AnsiUpperCase(def->Name).find("TEMPORARY") != std::string::npos))
      continue;
    AddIndexDef()->Assign(*def);
  }
}

void TORVAdvIndexDefs::Update() {
  // Only an attached dataset is told to refresh its index definitions; without one this does
  // nothing.
  if (FDataSet) FDataSet->UpdateIndexDefs();
}

// A nullptr counts as null: two nulls are equal, while a null and a non-null value never are.
bool SameStoredValue(const TORVVariant* A, const TORVVariant* B) {
  const bool null_a = !A || A->IsNull();
  const bool null_b = !B || B->IsNull();
  if (null_a || null_b) return null_a == null_b;
  // By their bytes: a value of no day or time (a DATE of day 0 an older build stored) has no
  // text to compare.
  if (A->DataType() != B->DataType()) return false;
  // A text up to its end, which its buffer may hold room beyond.
  const int32_t size = A->IsStringDataType() ? A->TextDataSize() : A->DataSize();
  // A string is compared only up to its text length, so "AB" held in a 10-byte buffer equals "AB"
  // held in a 20-byte one.
  const int32_t other = B->IsStringDataType() ? B->TextDataSize() : B->DataSize();
  return size == other && std::memcmp(A->pData(), B->pData(), static_cast<size_t>(size)) == 0;
}

namespace {

bool SameValue(const std::unique_ptr<TORVVariant>& A, const std::unique_ptr<TORVVariant>& B) {
  return SameStoredValue(A.get(), B.get());
}

}  // namespace

// Compares position by position, so the same fields in another order differ; names are compared
// exactly, with case, and the stored-default snapshot members are not compared.
bool SameAdvFieldDefs(const TORVAdvFieldDefs& A, const TORVAdvFieldDefs& B) {
  if (A.GetCount() != B.GetCount()) return false;
  for (int32_t i = 0; i < A.GetCount(); ++i) {
    const TORVAdvFieldDef& a = *A[i];
    const TORVAdvFieldDef& b = *B[i];
    if (a.Name != b.Name || a.ObjectID != b.ObjectID || a.DataType != b.DataType || a.Required != b.Required ||
        a.Size != b.Size || a.AutoincIncrement != b.AutoincIncrement ||
        a.AutoincInitialValue != b.AutoincInitialValue || a.AutoincMinValue != b.AutoincMinValue ||
        a.AutoincMaxValue != b.AutoincMaxValue || a.AutoincCycled != b.AutoincCycled ||
        a.BLOBCompressionAlgorithm != b.BLOBCompressionAlgorithm || a.BLOBCompressionMode != b.BLOBCompressionMode ||
        a.BLOBBlockSize != b.BLOBBlockSize || !SameValue(a.DefaultValue, b.DefaultValue) ||
        !SameValue(a.MinValue, b.MinValue) || !SameValue(a.MaxValue, b.MaxValue))
      return false;
  }
  return true;
}

// Also position by position, with names and field lists compared exactly, with case.
bool SameAdvIndexDefs(const TORVAdvIndexDefs& A, const TORVAdvIndexDefs& B) {
  if (A.GetCount() != B.GetCount()) return false;
  for (int32_t i = 0; i < A.GetCount(); ++i) {
    const TORVAdvIndexDef& a = *A[i];
    const TORVAdvIndexDef& b = *B[i];
    if (a.Name != b.Name || a.Fields != b.Fields || a.DescFields != b.DescFields ||
        a.CaseInsFields != b.CaseInsFields || !(a.Options == b.Options) || a.MaxIndexedSizes != b.MaxIndexedSizes ||
        a.Temporary != b.Temporary)
      return false;
  }
  return true;
}

// ---- Field conversions ------------------------------------------------------------------------

void ConvertFieldDefsToORVFieldDefs(const TFieldDefs& FieldDefs, TORVFieldDefs& ORVFieldDefs) {
  // Names go through EngineName and are then cut to 255 bytes; Required is not carried into the
  // engine definition here.
  ORVFieldDefs.Clear();
  for (int i = 0; i < FieldDefs.Count(); ++i) {
    const platform::data::TFieldDef& source = *FieldDefs[i];
    TORVFieldDef* def = ORVFieldDefs.AddCreated();
    def->Name = ShortName(EngineName(source.Name(), TORVNameKind::Field));
    def->SetFieldDefDataType(FieldTypeToORVAdvFieldType(source.DataType()), source.Size());
  }
}

void ConvertAdvFieldDefsToFieldDefs(const TORVAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs) {
  FieldDefs.Clear();
  for (int32_t i = 0; i < AdvFieldDefs.GetCount(); ++i) {
    const TORVAdvFieldDef& source = *AdvFieldDefs[i];
    FieldDefs.Add(ToPlatformText(source.Name), static_cast<TFieldType>(ORVAdvFieldTypeToFieldType(source.DataType)),
                  source.Size, source.Required);
  }
}

// Names are not cut to 255 here, unlike the engine conversion; default, bounds and autoincrement
// settings keep their constructor values.
void ConvertFieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TORVAdvFieldDefs& AdvFieldDefs) {
  AdvFieldDefs.Clear();
  for (int i = 0; i < FieldDefs.Count(); ++i) {
    const platform::data::TFieldDef& source = *FieldDefs[i];
    TORVAdvFieldDef* def = AdvFieldDefs.AddFieldDef();
    def->Name = EngineName(source.Name(), TORVNameKind::Field);
    def->DataType = FieldTypeToORVAdvFieldType(source.DataType());
    def->Size = source.Size();
    def->Required = source.Required();
  }
}

// Both targets are cleared first; each field's Required flag becomes a NOT NULL constraint and its
// bounds a CHECK constraint, both naming the column by its cut name.
void ConvertAdvFieldDefsToORVFieldDefs(const TORVAdvFieldDefs& AdvFieldDefs, TORVFieldDefs& ORVFieldDefs,
                                       const TORVIndexDefs& IndexDefs, TORVConstraintDefs& ORVConstraintDefs,
                                       bool Temporary) {
  ORVFieldDefs.Clear();
  ORVConstraintDefs.Clear();
  for (int32_t i = 0; i < AdvFieldDefs.GetCount(); ++i) {
    const TORVAdvFieldDef& source = *AdvFieldDefs[i];
    TORVFieldDef* def = ORVFieldDefs.AddCreated();
    def->Name = ShortName(source.Name);
    def->SetFieldDefDataType(source.DataType, source.Size);
    def->BLOBCompressionAlgorithm = static_cast<uint8_t>(source.BLOBCompressionAlgorithm);
    def->BLOBCompressionMode = source.BLOBCompressionMode;
    // A block size of 0 or less falls back to DefaultBLOBBlockSize.
    def->BLOBBlockSize = source.BLOBBlockSize > 0 ? source.BLOBBlockSize : DefaultBLOBBlockSize;
    def->AutoincIncrement = source.AutoincIncrement;
    def->AutoincInitialValue = source.AutoincInitialValue;
    def->AutoincMinValue = source.AutoincMinValue;
    def->AutoincMaxValue = source.AutoincMaxValue;
    def->AutoincCycled = source.AutoincCycled;
    CopyValue(*def->DefaultValue, *source.DefaultValue);
    // A temporary table gets no NOT NULL or CHECK constraints; its indexes are still passed to
    // AddConstraintForIndex below.
    if (Temporary) continue;
    if (source.Required) ORVConstraintDefs.AddNotNull()->ColumnName = def->Name;
    // One CHECK is made when either bound is set; the unset bound is copied as null.
    if (!source.MinValue->GetIsNull() || !source.MaxValue->GetIsNull()) {
      TORVConstraintDefCheck* check = ORVConstraintDefs.AddCheck();
      check->ColumnName = def->Name;
      CopyValue(*check->MinValue, *source.MinValue);
      CopyValue(*check->MaxValue, *source.MaxValue);
    }
  }
  // Index constraints come after all the column constraints, one call for each index of IndexDefs.
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i) AddConstraintForIndex(*IndexDefs.GetIndexDef(i), ORVConstraintDefs);
}

// 1, 2 and 3 map to ZLIB, BZIP and PPM; 0 and any other value map to caNone.
TCompressionAlgorithm ConvertORVCompressionAlgorithmToCompressionAlgorithm(uint8_t Value) {
  switch (Value) {
    case 1: return caZLIB;
    case 2: return caBZIP;
    case 3: return caPPM;
    default: return caNone;
  }
}

// One advanced definition is made per visible field, in the same order, so AdvFieldDefs[i] belongs
// to VisibleFieldDefs[i]; visible_of relies on that pairing.
void ConvertORVFieldDefsToAdvFieldDefs(const TORVFieldDefs& VisibleFieldDefs, const TORVFieldDefs& ORVFieldDefs,
                                       const TORVConstraintDefs& ORVConstraintDefs, TORVAdvFieldDefs& AdvFieldDefs) {
  AdvFieldDefs.Clear();
  for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i) {
    const TORVFieldDef& source = *VisibleFieldDefs.GetDef(i);
    TORVAdvFieldDef* def = AdvFieldDefs.AddFieldDef();
    def->Name = source.Name;
    def->ObjectID = source.ObjectID;
    def->DataType = source.AdvancedFieldType;
    // A GUID is given size 0 here; CarriesStoredDefault accepts the 38 it is later created with.
    def->Size = source.AdvancedFieldType == aftGuid ? 0 : source.FieldSize;
    def->AutoincIncrement = source.AutoincIncrement;
    def->AutoincInitialValue = source.AutoincInitialValue;
    def->AutoincMinValue = source.AutoincMinValue;
    def->AutoincMaxValue = source.AutoincMaxValue;
    def->AutoincCycled = source.AutoincCycled;
    def->BLOBCompressionAlgorithm = ConvertORVCompressionAlgorithmToCompressionAlgorithm(source.BLOBCompressionAlgorithm);
    def->BLOBCompressionMode = source.BLOBCompressionMode;
    def->BLOBBlockSize = source.BLOBBlockSize;
    CopyValue(*def->DefaultValue, *source.DefaultValue);
    // Called after the type, size and default are set, so the snapshot holds the values as read.
    def->NoteStoredDefault();
  }
  // The advanced definition of a table column: the first visible field that refers to it.
  const auto visible_of = [&](int32_t ColumnObjectID, int32_t Code) -> TORVAdvFieldDef* {
    // A constraint naming an object id that no table column has throws Code; a column that no
    // visible field shows yields nullptr, and its constraint is ignored.
    const int32_t column = ORVFieldDefs.GetDefNumberByObjectId(ColumnObjectID);
    if (column == -1) throw EORVException(Code, "Field #%d not found", {ColumnObjectID});
    for (int32_t i = 0; i < VisibleFieldDefs.GetCount(); ++i)
      if (VisibleFieldDefs.GetDef(i)->FieldNoReference == column) return AdvFieldDefs[i];
    return nullptr;
  };
  for (int32_t i = 0; i < ORVConstraintDefs.GetCount(); ++i) {
    const TORVConstraintDef* constraint = ORVConstraintDefs.GetDef(i);
    switch (constraint->ConstraintType) {
      // Key constraints carry no field attribute, so they are skipped here.
      case ctPK:
      case ctUnique:
        break;
      case ctNotNull: {
        const auto* not_null = static_cast<const TORVConstraintDefNotNull*>(constraint);
        // A NOT NULL constraint makes the field Required; a missing column throws 30032.
        if (TORVAdvFieldDef* def = visible_of(not_null->ColumnObjectID, 30032)) def->Required = true;
        break;
      }
      case ctCheck: {
        const auto* check = static_cast<const TORVConstraintDefCheck*>(constraint);
        // A CHECK constraint gives the field its bounds; a missing column throws 30031.
        if (TORVAdvFieldDef* def = visible_of(check->ColumnObjectID, 30031)) {
          CopyValue(*def->MinValue, *check->MinValue);
          CopyValue(*def->MaxValue, *check->MaxValue);
        }
        break;
      }
      default:
        // Any other constraint type throws 30039.
        throw EORVException(30039, "Not implemented yet");
    }
  }
}

// Fields are first added with Required false; the NOT NULL pass that follows sets it.
void ConvertORVFieldDefsToFieldDefs(const TORVFieldDefs& ORVFieldDefs, const TORVConstraintDefs& ORVConstraintDefs,
                                    TFieldDefs& FieldDefs) {
  FieldDefs.Clear();
  for (int32_t i = 0; i < ORVFieldDefs.GetCount(); ++i) {
    const TORVFieldDef& source = *ORVFieldDefs.GetDef(i);
    const auto type = static_cast<TFieldType>(ORVAdvFieldTypeToFieldType(source.AdvancedFieldType));
    // Size is 0 for a GUID field and for any type that is not sizeable; otherwise it is the
    // engine's field size.
    const int32_t size =
        type != platform::data::ftGuid && IsSizebleFieldType(source.AdvancedFieldType) ? source.FieldSize : 0;
    FieldDefs.Add(ToPlatformText(source.Name), type, size, false);
  }
  for (int32_t i = 0; i < ORVConstraintDefs.GetCount(); ++i) {
    const TORVConstraintDef* constraint = ORVConstraintDefs.GetDef(i);
    if (constraint->ConstraintType != ctNotNull) continue;
    const auto* not_null = static_cast<const TORVConstraintDefNotNull*>(constraint);
    const int32_t column = ORVFieldDefs.GetDefNumberByObjectId(not_null->ColumnObjectID);
    // A NOT NULL constraint naming an unknown column is skipped here, whereas the advanced
    // conversion throws for one.
    if (column == -1) continue;
    platform::data::TFieldDef* def = FieldDefs.Find(ToPlatformText(ORVFieldDefs.GetDef(column)->Name));
    // The engine fills autoincrement columns itself: the dataset must not ask for a value, of
    // one shown through a Largeint field (an AUTOINCLARGEINT, an AUTOINCCARDINAL) neither.
    if (!IsAutoincFieldType(ORVFieldDefs.GetDef(column)->AdvancedFieldType)) def->SetRequired(true);
  }
}

// ---- Index conversions ------------------------------------------------------------------------

void GetNamesList(std::vector<std::string>& List, const std::string& Names) {
  // Both ',' and ';' separate items, and each item is trimmed; empty items inside are kept and a
  // trailing separator adds none: "A,,B" gives {"A","","B"}, "A;" gives {"A"}, and "" gives an
  // empty list.
  std::string text = Names;
  for (char& c : text)
    if (c == ',') c = ';';
  List.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    List.push_back(Trim(text.substr(pos, end - pos)));
    pos = end + 1;
  }
}

void FillORVIndexDef(TORVIndexDef& ORVIndexDef, const std::string& Name, const std::string& Fields,
                     TIndexOptions Options, bool Temporary, const std::string& DescFields,
                     const std::string& CaseInsFields, const std::string& MaxIndexedSizes,
                     const TFieldDefs& FieldDefs) {
  // An empty name throws 20048 and an empty field list throws 20049, before the target is changed.
  if (Name.empty()) throw EORVException(20048, "Invalid index name '%s'", {std::string()});
  if (Fields.empty()) throw EORVException(20049, "Cannot find index field '%s'", {std::string()});
  ORVIndexDef.Name = ShortName(Name);
  ORVIndexDef.IndexType = itBTree;
  ORVIndexDef.Unique = Options.Contains(platform::data::ixUnique);
  ORVIndexDef.Primary = Options.Contains(platform::data::ixPrimary);
  ORVIndexDef.Temporary = Temporary;
  std::vector<std::string> fields, descending, case_insensitive, sizes;
  GetNamesList(fields, Fields);
  GetNamesList(descending, DescFields);
  GetNamesList(case_insensitive, CaseInsFields);
  GetNamesList(sizes, MaxIndexedSizes);
  ORVIndexDef.SetColumnCount(static_cast<int32_t>(fields.size()));
  for (size_t j = 0; j < fields.size(); ++j) {
    const std::string& name = fields[j];
    // Each listed field must exist in FieldDefs, looked up by its UTF-8 form; otherwise this
    // throws 20050, leaving the index definition partly filled.
    if (FieldDefs.IndexOf(ToPlatformText(name)) == -1)
      throw EORVException(20050, "Cannot find index field '%s'", {name});
    TORVIndexColumn& column = ORVIndexDef.Columns(static_cast<int32_t>(j));
    column.FieldName = ShortName(name);
    // A column is descending when DescFields names it, or when ixDescending is set and DescFields
    // names none; with ixDescending set and DescFields "B", only B is descending.
    column.Descending = ListContains(descending, name) ||
                        (Options.Contains(platform::data::ixDescending) && descending.empty());
    column.CaseInsensitive = ListContains(case_insensitive, name) ||
                             (Options.Contains(platform::data::ixCaseInsensitive) && case_insensitive.empty());
    // Sizes pair with columns by position, and a missing or empty item gives 20: for three fields
    // "10;;30" gives 10, 20, 30, and "10" gives 10, 20, 20.
    column.MaxIndexedSize = j < sizes.size() && !sizes[j].empty() ? platform::StrToInt(sizes[j]) : 20;
  }
}

void ConvertAdvIndexDefToORVIndexDef(const TORVAdvIndexDef& AdvIndexDef, TORVIndexDef& ORVIndexDef,
                                     const TFieldDefs& FieldDefs) {
  FillORVIndexDef(ORVIndexDef, AdvIndexDef.Name, AdvIndexDef.Fields, AdvIndexDef.Options, AdvIndexDef.Temporary,
                  AdvIndexDef.DescFields, AdvIndexDef.CaseInsFields, AdvIndexDef.MaxIndexedSizes, FieldDefs);
}

void ConvertAdvIndexDefsToORVIndexDefs(const TORVAdvIndexDefs& AdvIndexDefs, TORVIndexDefs& ORVIndexDefs,
                                       const TFieldDefs& FieldDefs) {
  ORVIndexDefs.Clear();
  for (int32_t i = 0; i < AdvIndexDefs.GetCount(); ++i)
    ConvertAdvIndexDefToORVIndexDef(*AdvIndexDefs[i], *ORVIndexDefs.AddCreated(), FieldDefs);
}

// Direction and case are written as per-column lists, never as the ixDescending or
// ixCaseInsensitive options; Options keeps only Unique and Primary, and every column's size is
// listed.
void ConvertORVIndexDefToAdvIndexDef(const TORVIndexDef& ORVIndexDef, TORVAdvIndexDef& AdvIndexDef) {
  std::vector<std::string> fields, descending, case_insensitive, sizes;
  for (int32_t j = 0; j < ORVIndexDef.ColumnCount(); ++j) {
    const TORVIndexColumn& column = ORVIndexDef.Columns(j);
    fields.push_back(column.FieldName);
    if (column.Descending) descending.push_back(column.FieldName);
    if (column.CaseInsensitive) case_insensitive.push_back(column.FieldName);
    sizes.push_back(std::to_string(column.MaxIndexedSize));
  }
  AdvIndexDef.Name = ORVIndexDef.Name;
  AdvIndexDef.Fields = Joined(fields);
  AdvIndexDef.DescFields = Joined(descending);
  AdvIndexDef.CaseInsFields = Joined(case_insensitive);
  AdvIndexDef.MaxIndexedSizes = Joined(sizes);
  AdvIndexDef.Options = {};
  if (ORVIndexDef.Unique) AdvIndexDef.Options.Include(platform::data::ixUnique);
  if (ORVIndexDef.Primary) AdvIndexDef.Options.Include(platform::data::ixPrimary);
  AdvIndexDef.Temporary = ORVIndexDef.Temporary;
}

void ConvertORVIndexDefsToAdvIndexDefs(const TORVIndexDefs& ORVIndexDefs, TORVAdvIndexDefs& AdvIndexDefs) {
  AdvIndexDefs.Clear();
  for (int32_t i = 0; i < ORVIndexDefs.GetCount(); ++i)
    ConvertORVIndexDefToAdvIndexDef(*ORVIndexDefs.GetIndexDef(i), *AdvIndexDefs.AddIndexDef());
}

// The whole-index options are added when a list equals the field list, ignoring case and outer
// blanks: Fields "A;B" with DescFields "a;b" adds ixDescending, while "A; B" against "A;B" adds
// nothing.
void ConvertAdvIndexDefsToIndexDefs(const TORVAdvIndexDefs& AdvIndexDefs, TIndexDefs& IndexDefs) {
  IndexDefs.Clear();
  for (int32_t i = 0; i < AdvIndexDefs.GetCount(); ++i) {
    const TORVAdvIndexDef& source = *AdvIndexDefs[i];
    TIndexOptions options = source.Options;
    const std::string fields = AnsiUpperCase(Trim(source.Fields));
    if (fields == AnsiUpperCase(Trim(source.DescFields))) options.Include(platform::data::ixDescending);
    if (fields == AnsiUpperCase(Trim(source.CaseInsFields))) options.Include(platform::data::ixCaseInsensitive);
    platform::data::TIndexDef* def =
        IndexDefs.Add(ToPlatformText(source.Name), ToPlatformText(source.Fields), options);
    def->SetDescFields(ToPlatformText(source.DescFields));
    def->SetCaseInsFields(ToPlatformText(source.CaseInsFields));
  }
}

// Every index comes in as not temporary and with no sizes, so FillORVIndexDef later gives each of
// its columns the size 20.
void ConvertIndexDefsToAdvIndexDefs(const TIndexDefs& IndexDefs, TORVAdvIndexDefs& AdvIndexDefs) {
  AdvIndexDefs.Clear();
  for (int i = 0; i < IndexDefs.Count(); ++i) {
    const platform::data::TIndexDef& source = *IndexDefs[i];
    AdvIndexDefs.Add(EngineName(source.Name(), TORVNameKind::Index),
                     EngineNameList(source.Fields(), TORVNameKind::Field), source.Options(), false,
                     EngineNameList(source.DescFields(), TORVNameKind::Field),
                     EngineNameList(source.CaseInsFields(), TORVNameKind::Field), {});
  }
}

// Name is taken in its 8-bit engine form and compared regardless of case against each field's name
// converted from UTF-8.
bool FindFieldInFieldDefs(const TFieldDefs& FieldDefs, const std::string& Name) {
  const std::string wanted = AnsiUpperCase(Name);
  for (int i = 0; i < FieldDefs.Count(); ++i) {
    // A name without an 8-bit form is no engine name, so it matches none (never as "?").
    std::string name;
    if (platform::TryUtf8ToCp1252(FieldDefs[i]->Name(), name) && AnsiUpperCase(name) == wanted) return true;
  }
  return false;
}

}  // namespace orv
