#pragma once
// Drives the PPM model symbol by symbol for the tests: restarts at chosen points, the
// sub-allocator's state after each symbol in the format of the published coder's traces, and
// the moments the model restarts on its own.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dbengine/storage/orv_ppm_model.h"

namespace orv::ppm {

struct TPPMModelTestAccess {
  // Codes In like EncodeBuffer, but restarts the model just before each symbol named in
  // RestartBefore (ascending).
  static bool Encode(TPPMModel& m, TPPMRangeEncoder& rc, const std::vector<uint8_t>& In,
                     const std::vector<size_t>& RestartBefore) {
    size_t next = 0;
    for (size_t k = 0; k < In.size(); ++k) {
      if (next < RestartBefore.size() && RestartBefore[next] == k) {
        m.RestartModel();
        ++next;
      }
      m.EncodeSymbol(rc, In[k]);
      if (!rc.Ok() || m.Broken) return false;
    }
    return m.EncodeEnd(rc);
  }

  static void EncodeSymbol(TPPMModel& m, TPPMRangeEncoder& rc, int Symbol) { m.EncodeSymbol(rc, Symbol); }
  static bool EncodeEnd(TPPMModel& m, TPPMRangeEncoder& rc) { return m.EncodeEnd(rc); }
  // One decoded symbol, or -1 for the end of the data or a failure (then Broken or !rc.Ok()).
  static int DecodeSymbol(TPPMModel& m, TPPMRangeDecoder& rc) { return m.DecodeSymbol(rc); }
  static bool Broken(const TPPMModel& m) { return m.Broken; }
  static void SetRestartObserver(TPPMModel& m, TPPMRestartObserver* Observer) { m.restart_observer_ = Observer; }

  // One line of the published coder's per-symbol state trace: k, the event, LoUnit and HiUnit
  // (heap offsets), 0 while the reserve is held or -1, live and free units, and the number of
  // blocks on each free list.
  static std::string StateLine(const TPPMModel& m, long k, const char* Event) {
    const TPPMAllocState s = m.sa_.State();
    char head[128];
    std::snprintf(head, sizeof head, "%ld\t%s\t%u\t%u\t%d\t%u\t%u\t", k, Event, s.LoUnit, s.HiUnit,
                  s.ReserveHeld ? 0 : -1, s.LiveUnits, s.FreeUnits);
    std::string line = head;
    for (unsigned i = 0; i < N_INDEXES; ++i) line += (i ? "," : "") + std::to_string(s.FreeCounts[i]);
    return line;
  }
};

// Records the positions at which the model restarts on its own (the symbol whose update ran
// out of memory), and optionally the state lines around each restart.
struct RestartLog : TPPMRestartObserver {
  explicit RestartLog(TPPMModel& Model, std::vector<std::string>* Lines = nullptr) : model(Model), lines(Lines) {
    TPPMModelTestAccess::SetRestartObserver(model, this);
  }
  ~RestartLog() override { TPPMModelTestAccess::SetRestartObserver(model, nullptr); }
  RestartLog(const RestartLog&) = delete;
  RestartLog& operator=(const RestartLog&) = delete;

  void BeforeRestart() override {
    at.push_back(k);
    if (lines) lines->push_back(TPPMModelTestAccess::StateLine(model, k, "fail"));
  }
  void AfterRestart() override {
    if (lines) lines->push_back(TPPMModelTestAccess::StateLine(model, k, "restarted"));
  }

  TPPMModel& model;
  std::vector<std::string>* lines;
  long k = -1;
  std::vector<long> at;
};

}  // namespace orv::ppm
