// The entry point of every test executable, compiled once into a library they all link. The
// environment a program's suites need is compiled into the program (quirvel_test's ENV writes
// QuirvelTestEnvironment: "NAME=value" pairs separated by '|'), so the suites behave the same
// under ctest, under a debugger and when started by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Defined only by a test program that names an environment.
extern "C" const char* QuirvelTestEnvironment() __attribute__((weak));

int main(int argc, char** argv) {
  // Widget tests never need a display unless a test asks for one itself.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string env = QuirvelTestEnvironment ? QuirvelTestEnvironment() : "";
  size_t start = 0;
  while (start < env.size()) {
    size_t end = env.find('|', start);
    if (end == std::string::npos) end = env.size();
    const std::string pair = env.substr(start, end - start);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && eq > 0) setenv(pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str(), 1);
    start = end + 1;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
