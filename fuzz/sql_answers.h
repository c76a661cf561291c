#pragma once
// The errors the dialect raises by design, which every fuzz target that runs dialect text takes
// as an answer like any other: the engine's own (EORVException), the data layer's database error
// (EDatabaseError: a refused record operation such as a key violation, a database file that does
// not exist), the platform's conversion error (EConvertError: a text that is no number or date,
// a date computed beyond 0001-01-01 or 9999-12-31, a time at a whole day or beyond) and its
// integer-overflow error (negating or ABS of the least integer, a 64-bit SUM that leaves its
// range). Any other exception goes on to the fuzzer as a finding.
#include <stdexcept>
#include <string>

#include "dbengine/storage/orv_except.h"
#include "platform/base/number_parse.h"
#include "platform/data/database_error.h"

namespace fuzz {

// Runs Body: nullptr when it ended normally, else the kind of error it answered with ("engine",
// "database", "conversion" or "overflow"), its message in Text.
template <class F>
const char* DialectAnswer(F&& Body, std::string& Text) {
  try {
    Body();
  } catch (const orv::EORVException& x) {
    Text = x.what();
    return "engine";
  } catch (const platform::data::EDatabaseError& x) {
    Text = x.what();
    return "database";
  } catch (const platform::EConvertError& x) {
    Text = x.what();
    return "conversion";
  } catch (const std::overflow_error& x) {
    Text = x.what();
    return "overflow";
  }
  return nullptr;
}

// The same without the message: true when Body ended normally.
template <class F>
bool Answered(F&& Body) {
  std::string text;
  return DialectAnswer(Body, text) == nullptr;
}

}  // namespace fuzz
