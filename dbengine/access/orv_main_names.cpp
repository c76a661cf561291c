/*
 * Converts UTF-8 names into the engine's Windows-1252 bytes and refuses any name that cannot
 * convert with error 10601. A separated list is split into pieces, each piece converted on its
 * own, and rejoined with the same separators.
 */
#include "dbengine/access/orv_main_names.h"

#include "dbengine/storage/orv_except.h"
#include "platform/base/cp1252.h"

namespace orv {

namespace {

const char* KindText(TORVNameKind Kind) {
  switch (Kind) {
    case TORVNameKind::Table: return "table";
    case TORVNameKind::Field: return "field";
    case TORVNameKind::Index: return "index";
    case TORVNameKind::Database: return "database";
  }
  return "object";
}

}  // namespace

std::string EngineName(const std::string& Utf8, TORVNameKind Kind) {
  std::string bytes;
  if (!platform::TryUtf8ToCp1252(Utf8, bytes))
    throw EORVException(10601, "Cannot use the %s name '%s': it holds characters outside the Windows-1252 code page",
                        {KindText(Kind), Utf8});
  return bytes;
}

std::string EngineNameList(const std::string& Utf8, TORVNameKind Kind) {
  std::string bytes;
  size_t start = 0;
  // Running one past the end converts the piece after the last separator too: with "A;B", "A" is
  // converted at the ';' and "B" at the end.
  for (size_t i = 0; i <= Utf8.size(); ++i) {
    if (i < Utf8.size() && Utf8[i] != ';' && Utf8[i] != ',') continue;
    // The error names the one name of the list that cannot be kept.
    bytes += EngineName(Utf8.substr(start, i - start), Kind);
    if (i < Utf8.size()) bytes += Utf8[i];
    start = i + 1;
  }
  return bytes;
}

}  // namespace orv
