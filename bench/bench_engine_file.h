#pragma once
// A new, empty database file of the engine for a benchmark (what was at Path goes first).
#include <cstdint>
#include <filesystem>
#include <string>

#include "dbengine/access/orv_main_database.h"

namespace bench {

inline void CreateEngineFile(const std::string& Path, int32_t PageSize = 4096) {
  std::filesystem::remove(Path);
  orv::TORVDatabase maker(nullptr);
  maker.SetDatabaseName("BenchMaker");
  maker.SetDatabaseFileName(Path);
  maker.SetPageSize(PageSize);
  maker.CreateDatabase();
}

}  // namespace bench
