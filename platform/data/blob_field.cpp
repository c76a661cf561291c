/*
 * Gives BLOB fields their value through a stream that the dataset creates afresh for each read or
 * write, so the field holds no copy of the content. Bytes, CP1252 text, UTF-8 text and, for wide
 * memos, UTF-16 text are all conversions over that one byte stream. Graphic and typed-binary
 * fields may wrap a picture in an eight-byte header. SetGraphicData writes that header, and
 * GraphicData strips it when it matches.
 */
#include "platform/data/blob_field.h"

#include <algorithm>
#include <cstring>

#include "platform/base/cp1252.h"
#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/same_text.h"

namespace platform::data {
namespace {

// The header holds a 16-bit count, a 16-bit type and a 32-bit picture size, each stored
// little-endian.
constexpr size_t kGraphicHeaderSize = 8;

bool HasGraphicHeader(TFieldType type) { return type == ftGraphic || type == ftTypedBinary; }

// Each UTF-16 unit becomes two bytes, low byte first: U+20AC is stored as 0xAC, 0x20.
std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

std::u16string Utf16FromBytes(const std::vector<uint8_t>& bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  // An odd final byte has no partner and is dropped, so 5 bytes give 2 units.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) out.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return out;
}

}  // namespace

// The field is built as ftBlob and then checked, so a type that is not a BLOB type throws here.
TBlobField::TBlobField(TFieldType blob_type) : TField(ftBlob) { SetBlobType(blob_type); }

void TBlobField::SetBlobType(TFieldType type) {
  if (!IsBlobFieldType(type)) DatabaseError(FormatText("Invalid field type: %s", {FieldTypeName(type)}));
  // The type may change only while the dataset is closed.
  if (DataSet() != nullptr) DataSet()->CheckInactive();
  SetDataType(type);
}

std::unique_ptr<TStream> TBlobField::OpenStream(TBlobStreamMode mode) {
  if (DataSet() == nullptr) DatabaseError(FormatText("Field '%s' has no dataset", {DisplayName()}));
  // A base TDataSet returns no stream, so a field on such a dataset reports an error instead of
  // handing back a null stream.
  std::unique_ptr<TStream> s = DataSet()->CreateBlobStream(this, mode);
  if (!s) DatabaseError(FormatText("Field '%s' has no BLOB stream", {DisplayName()}));
  return s;
}

int64_t TBlobField::BlobSize() { return OpenStream(bmRead)->GetSize(); }

void TBlobField::LoadFromStream(TStream& stream) {
  std::unique_ptr<TStream> s = OpenStream(bmWrite);
  s->CopyFrom(stream, 0);
}

void TBlobField::SaveToStream(TStream& stream) {
  std::unique_ptr<TStream> s = OpenStream(bmRead);
  stream.CopyFrom(*s, 0);
}

std::vector<uint8_t> TBlobField::AsBytes() {
  std::unique_ptr<TStream> s = OpenStream(bmRead);
  // Reading starts from position 0, whatever position the new stream opened at.
  s->SetPosition(0);
  return s->ReadToEnd();
}

void TBlobField::SetAsBytes(const std::vector<uint8_t>& value) {
  std::unique_ptr<TStream> s = OpenStream(bmWrite);
  s->WriteBuffer(value.data(), static_cast<int64_t>(value.size()));
}

std::string TBlobField::AsAnsiString() {
  const std::vector<uint8_t> b = AsBytes();
  return std::string(b.begin(), b.end());
}

void TBlobField::SetAsAnsiString(const std::string& cp1252) {
  SetAsBytes(std::vector<uint8_t>(cp1252.begin(), cp1252.end()));
}

std::string TBlobField::AsString() { return Cp1252ToUtf8(AsAnsiString()); }
void TBlobField::SetAsString(const std::string& utf8) { SetAsAnsiString(Utf8ToCp1252(utf8)); }

// Opening a write stream and dropping it at once is all that clearing does here; the emptying
// itself is left to the dataset's write-mode stream.
void TBlobField::Clear() { OpenStream(bmWrite); }

void TBlobField::Assign(TField& source) {
  if (source.IsBlob()) {
    // byte for byte between BLOBs, so that no text conversion touches the data
    if (source.IsNull()) {
      Clear();
    } else {
      SetAsBytes(source.AsBytes());
    }
    return;
  }
  // Sources that are not BLOBs go through TField::Assign and its conversions.
  TField::Assign(source);
}

std::vector<uint8_t> TBlobField::GraphicData() {
  std::vector<uint8_t> b = AsBytes();
  if (HasGraphicHeader(DataType()) && b.size() >= kGraphicHeaderSize) {
    const uint16_t count = static_cast<uint16_t>(b[0] | (b[1] << 8));
    const uint16_t type = static_cast<uint16_t>(b[2] | (b[3] << 8));
    const uint32_t size = static_cast<uint32_t>(b[4]) | (static_cast<uint32_t>(b[5]) << 8) |
                          (static_cast<uint32_t>(b[6]) << 16) | (static_cast<uint32_t>(b[7]) << 24);
    // The header is stripped only when it describes exactly this one picture. For example, 8
    // header bytes plus 100 picture bytes, with size bytes 0x64, 0, 0, 0, give 100 == 108 − 8. In
    // every other case the stored bytes come back whole.
    if (count == 1 && type == 0x0100 && size == b.size() - kGraphicHeaderSize)
      b.erase(b.begin(), b.begin() + kGraphicHeaderSize);
  }
  return b;
}

void TBlobField::SetGraphicData(const std::vector<uint8_t>& picture) {
  // BLOB types other than graphic and typed-binary store the picture as it is, with no header.
  if (!HasGraphicHeader(DataType())) {
    SetAsBytes(picture);
    return;
  }
  // The check comes before the size is cut to 32 bits below.
  if (picture.size() > 0x7FFFFFFFu) DatabaseError(FormatText("Picture too large for field '%s'", {DisplayName()}));
  // The header and the picture in one buffer of their joint size.
  std::vector<uint8_t> b(kGraphicHeaderSize + picture.size());
  const auto size = static_cast<uint32_t>(picture.size());
  // Writes count 1 and type bytes 0x00, 0x01, which GraphicData reads back as 0x0100.
  b[0] = 1;
  b[1] = 0;
  b[2] = 0x00;
  b[3] = 0x01;
  for (int i = 0; i < 4; ++i) b[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  std::copy(picture.begin(), picture.end(), b.begin() + kGraphicHeaderSize);
  SetAsBytes(b);
}

std::string TBlobField::GetText(bool display_text) {
  if (!display_text) return AsString();
  std::string word = KindWord();
  // A null field shows its word in lower case; only ASCII capitals are changed.
  if (IsNull()) {
    for (char& c : word) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return "(" + word + ")";
}

Variant TBlobField::GetAsVariant() { return Variant::FromBytes(AsBytes()); }
void TBlobField::SetVarValue(const Variant& value) { SetAsBytes(value.AsBytes()); }

// A memo's variant carries its CP1252 bytes without conversion.
Variant TMemoField::GetAsVariant() { return Variant::FromAnsi(AsAnsiString()); }
void TMemoField::SetVarValue(const Variant& value) { SetAsAnsiString(value.AsAnsiString()); }

// A wide memo is stored as UTF-16 with the low byte first; its UTF-8 and CP1252 forms are both
// converted through UTF-16.
std::u16string TWideMemoField::AsWideString() { return Utf16FromBytes(AsBytes()); }
void TWideMemoField::SetAsWideString(const std::u16string& text) { SetAsBytes(Utf16Bytes(text)); }
std::string TWideMemoField::AsString() { return Utf16ToUtf8(AsWideString()); }
void TWideMemoField::SetAsString(const std::string& utf8) { SetAsWideString(Utf8ToUtf16(utf8)); }
std::string TWideMemoField::AsAnsiString() { return Utf16ToCp1252(AsWideString()); }
void TWideMemoField::SetAsAnsiString(const std::string& cp1252) { SetAsWideString(Cp1252ToUtf16(cp1252)); }
Variant TWideMemoField::GetAsVariant() { return Variant(AsWideString()); }
void TWideMemoField::SetVarValue(const Variant& value) { SetAsWideString(value.AsWideString()); }

}  // namespace platform::data
