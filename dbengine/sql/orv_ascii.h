#pragma once
// ASCII-only letter case and digit tests for SQL keywords and date format patterns, which do
// not follow the code page the way names and texts do.
#include <string>
#include <string_view>

namespace orv {

inline std::string AsciiUpper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace orv
