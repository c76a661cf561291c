#pragma once
// The content lines a drawing operation appends to a page.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "pdfwriter/mrvx_doc_page.h"

namespace pdfwriter::testing {

inline std::vector<std::string> LinesOf(TMRVXPage& page, const std::function<void()>& op) {
  const size_t before = page.PageContent().size();
  op();
  return {page.PageContent().begin() + static_cast<std::ptrdiff_t>(before), page.PageContent().end()};
}

}  // namespace pdfwriter::testing
