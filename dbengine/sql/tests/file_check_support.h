// The file check `orvtool check` runs, for tests that end on a database file.
#pragma once

#include <stdexcept>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/file/orv_disk_engine_page_manager.h"

namespace orv::testing {

// Checks the file behind Alone, a database component opened exclusive through this process's
// engine (so that no other session changes the file while it is read). Throws when Alone is not
// such a file: a test that means a file and has none must not read an empty report as sound.
inline DatabaseCheckReport CheckFileAlone(TORVDatabase& Alone) {
  const auto* local = dynamic_cast<const TORVLocalSession*>(Alone.Handle());
  auto* data = local ? dynamic_cast<TORVDiskDatabaseData*>(local->FDatabaseData) : nullptr;
  if (!data || !data->GetDiskPageManager() || !data->GetDiskPageManager()->Exclusive())
    throw std::logic_error("CheckFileAlone: the database is not a file opened exclusive by this process");
  return CheckDatabase(*data);
}

}  // namespace orv::testing
