/*
 * Stores raw bytes in a record. TBytesField keeps a fixed block that is zero-padded to its size.
 * TVarBytesField keeps the same kind of block, led by a two-byte little-endian length. Both write
 * through SetAsBytes and read through AsBytes. The string forms pass the bytes through CP1252, and
 * the variant forms pass them through unchanged.
 */
#include "platform/data/binary_field.h"

#include <algorithm>
#include <cstring>

#include "platform/base/cp1252.h"
#include "platform/data/database_error.h"

namespace platform::data {

TBytesField::TBytesField() : TBytesField(ftBytes) {}
// A bytes field starts with a size of 16 until it is given another.
TBytesField::TBytesField(TFieldType type) : TField(type) { SetSizeValue(16); }
TVarBytesField::TVarBytesField() : TBytesField(ftVarBytes) {}

std::vector<uint8_t> TBytesField::AsBytes() {
  std::vector<uint8_t> buf(static_cast<size_t>(DataSize()), 0);
  // When GetData reports no data, the result is empty, the same as a zero-length value.
  if (!GetData(buf.data())) return {};
  return buf;
}

void TBytesField::SetAsBytes(const std::vector<uint8_t>& value) {
  if (value.size() > static_cast<size_t>(Size()))
    DatabaseError(FormatText("Invalid field size: %d bytes for field '%s'", {std::to_string(value.size()), DisplayName()}));
  // Shorter values are zero-padded: 3 bytes written into a field of size 16 leave bytes 3 to 15 at
  // 0.
  std::vector<uint8_t> buf(static_cast<size_t>(DataSize()), 0);
  std::copy(value.begin(), value.end(), buf.begin());
  SetData(buf.data());
}

std::vector<uint8_t> TVarBytesField::AsBytes() {
  // At least room for the length prefix, whatever size the field was given.
  std::vector<uint8_t> buf(static_cast<size_t>(std::max(DataSize(), 2)), 0);
  if (!GetData(buf.data())) return {};
  // the stored length is data of the record: never trust it beyond the field's size
  size_t len = static_cast<size_t>(buf[0] | (buf[1] << 8));
  // The length is read low byte first, so 0x05, 0x01 give 261. It is then cut to what the buffer
  // holds after the prefix, so a 10-byte buffer yields at most 8 bytes.
  len = std::min(len, buf.size() - 2);
  return std::vector<uint8_t>(buf.begin() + 2, buf.begin() + 2 + static_cast<std::ptrdiff_t>(len));
}

void TVarBytesField::SetAsBytes(const std::vector<uint8_t>& value) {
  // The 0xFFFF bound is the most the two-byte prefix can count.
  if (Size() < 0 || value.size() > static_cast<size_t>(Size()) || value.size() > 0xFFFF)
    DatabaseError(FormatText("Invalid field size: %d bytes for field '%s'", {std::to_string(value.size()), DisplayName()}));
  std::vector<uint8_t> buf(static_cast<size_t>(std::max(DataSize(), 2)), 0);
  // The length goes in low byte first: 300 bytes are written as 0x2C, 0x01.
  buf[0] = static_cast<uint8_t>(value.size() & 0xFF);
  buf[1] = static_cast<uint8_t>(value.size() >> 8);
  std::copy(value.begin(), value.end(), buf.begin() + 2);
  SetData(buf.data());
}

std::string TBytesField::AsString() {
  const std::vector<uint8_t> b = AsBytes();
  return Cp1252ToUtf8(std::string(b.begin(), b.end()));
}

void TBytesField::SetAsString(const std::string& utf8) {
  // Characters with no CP1252 byte become the fallback '?' before they are stored.
  const std::string a = Utf8ToCp1252(utf8);
  SetAsBytes(std::vector<uint8_t>(a.begin(), a.end()));
}

std::string TBytesField::GetText(bool display_text) {
  if (!display_text) return AsString();
  // The display text names only the kind of field; only the edit text shows the content.
  return DataType() == ftVarBytes ? "(VarBytes)" : "(Bytes)";
}

Variant TBytesField::GetAsVariant() { return Variant::FromBytes(AsBytes()); }
void TBytesField::SetVarValue(const Variant& value) { SetAsBytes(value.AsBytes()); }

}  // namespace platform::data
