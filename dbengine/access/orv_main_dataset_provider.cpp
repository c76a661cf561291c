// The provider interface of the engine's datasets: transactions on the dataset's database
// component, statements through the SQL layer's query component, updates through the
// dataset's OnUpdateRecord handler.
#include "dbengine/access/orv_main_dataset.h"
#include "dbengine/access/orv_main_errors.h"
#include "dbengine/storage/orv_except.h"

namespace orv {

namespace {

// Shared by every dataset in the process, and null until SetProviderStatementRunner installs one.
IORVProviderStatementRunner* g_statement_runner = nullptr;

}  // namespace

// Returns the runner it replaced so the caller can restore it; passing null makes every later
// PSExecuteStatement raise 10602.
IORVProviderStatementRunner* SetProviderStatementRunner(IORVProviderStatementRunner* Runner) {
  IORVProviderStatementRunner* previous = g_statement_runner;
  g_statement_runner = Runner;
  return previous;
}

bool TORVDataSet::PSInTransaction() const {
  const TORVCursor* cursor = Handle();
  // Reports false when there is no cursor or no session.
  return cursor && cursor->FSession && cursor->FSession->FInTransaction;
}

void TORVDataSet::PSStartTransaction() {
  // The provider flag is set before the start and cleared if the start raises, so a failed start
  // leaves no flag behind.
  SetDBFlag(dbfProvider, true);
  try {
    Database()->StartTransaction();
  } catch (...) {
    SetDBFlag(dbfProvider, false);
    throw;
  }
}

void TORVDataSet::PSEndTransaction(bool Commit) {
  TORVDatabase* db = Database();
  try {
    // Raising inside the try means a missing database also clears the flag.
    if (!db) throw EORVException(10603, "Nil pointer occured");
    if (Commit) {
      db->Commit(true);
    } else {
      db->Rollback();
    }
  } catch (...) {
    SetDBFlag(dbfProvider, false);
    throw;
  }
  // Cleared on success here and on failure above, so the flag lasts from the start of a
  // transaction to its end.
  SetDBFlag(dbfProvider, false);
}

int32_t TORVDataSet::PSExecuteStatement(const std::string& ASQL, const platform::data::TParams* AParams) {
  if (!g_statement_runner)
    throw EORVException(10602, "Cannot execute the statement: the SQL layer is not started");
  return g_statement_runner->ExecuteStatement(DatabaseName(), SessionName(), InMemory(), ASQL, AParams);
}

int32_t TORVDataSet::PSExecuteStatement(const std::string& ASQL, const platform::data::TParams* AParams,
                                        platform::data::TDataSet*& ResultSet) {
  // ResultSet is always null: only the runner's count is returned.
  ResultSet = nullptr;
  return PSExecuteStatement(ASQL, AParams);
}

bool TORVDataSet::PSUpdateRecord(TUpdateKind UpdateKind, platform::data::TDataSet& Delta) {
  // Without a handler the update counts as not applied; a handler that leaves action unset counts
  // as failed, since action starts at uaFail.
  if (!FOnUpdateRecord) return false;
  TUpdateAction action = uaFail;
  FOnUpdateRecord(Delta, UpdateKind, action);
  return action == uaApplied;
}

void TORVDataSet::PSReset() {
  if (!Active()) return;
  Close();
  Open();
}

void TORVDataSet::PSGetAttributes(std::vector<std::pair<std::string, platform::data::Variant>>& /*List*/) const {}

std::unique_ptr<EUpdateError> TORVDataSet::PSGetUpdateException(const std::exception_ptr& E,
                                                                 const EUpdateError* Prev) const {
  // Prev's code becomes the previous code of the new error, or 0 when there is no Prev.
  const int32_t previous = Prev ? Prev->ErrorCode() : 0;
  try {
    // A null E skips every catch and falls through to "Unknown error".
    if (E) std::rethrow_exception(E);
  } catch (const EUpdateError& update) {
    // An update error keeps its context and code; only the chain to the previous one is new.
    return std::make_unique<EUpdateError>(update.what(), update.Context(), update.ErrorCode(), previous, E);
  } catch (const std::exception& other) {
    return std::make_unique<EUpdateError>(other.what(), std::string(), -1, previous, E);
  } catch (...) {
  }
  return std::make_unique<EUpdateError>("Unknown error", std::string(), -1, previous, E);
}

}  // namespace orv
