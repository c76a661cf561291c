#pragma once

// Statements nested n levels deep, shared by the nested-subquery tests and their benchmark.

#include <string>

namespace orv::testing {

// SELECT I FROM T WHERE I IN (SELECT I FROM T WHERE I IN (... SELECT I FROM T)).
inline std::string NestedIn(int n) {
  std::string q = "SELECT I FROM T";
  for (int i = 0; i < n; ++i) q = "SELECT I FROM T WHERE I IN (" + q + ")";
  return q;
}

// EXISTS chains in which each level X<k> reads the level X<k-1> around it.
inline std::string NestedCorrelated(int n) {
  const auto x = [](int k) { return "X" + std::to_string(k); };
  std::string q = "SELECT I FROM T " + x(n) + " WHERE " + x(n) + ".I = " + x(n - 1) + ".I";
  for (int k = n - 1; k >= 1; --k)
    q = "SELECT I FROM T " + x(k) + " WHERE " + x(k) + ".I = " + x(k - 1) + ".I AND EXISTS (" + q + ")";
  return "SELECT I FROM T X0 WHERE EXISTS (" + q + ")";
}

}  // namespace orv::testing
