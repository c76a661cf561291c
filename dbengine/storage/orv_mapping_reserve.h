#pragma once
// Memory mappings let go of, kept for the next block of about their size, up to a bound.
//
// A large block of its own mapping takes fresh pages from the system whenever it is made, and
// the system counts a fault for every page the block's first writer touches. A statement builds
// its temporary tables and join arrays afresh every time it runs and drops them at its end, so
// a statement run again took the same number of fresh pages every time (the C heap does the
// same for large blocks: it maps them of their own, or gives the top of its heap back to the
// system when they go). The reserve keeps the mappings of blocks let go of and hands them to
// the next block that fits, whose writer then finds the pages the previous one touched.
//
// Bound: the reserve keeps at most Limit bytes of mappings; a mapping that would pass the bound
// makes room by unmapping the oldest kept ones, and a mapping larger than the bound is unmapped
// at once. So whatever goes (a dropped table, a finished statement) leaves at most Limit bytes
// with the process. A block takes a kept mapping of at least its size and at most twice it, the
// smallest of those, so that a small block does not hold a large mapping away from the next
// large one.
//
// The bytes of a kept mapping are those its last block left: a block from the reserve is not
// cleared (the memory manager's GetMem promises no contents; AllocMem clears).
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orv {

class TORVMappingReserve {
 public:
  explicit TORVMappingReserve(int64_t Limit) : FLimit(Limit < 0 ? 0 : Limit) {}
  // Unmaps every kept mapping.
  ~TORVMappingReserve();
  TORVMappingReserve(const TORVMappingReserve&) = delete;
  TORVMappingReserve& operator=(const TORVMappingReserve&) = delete;

  // A readable and writable mapping of at least Length bytes: a kept one that fits, else a new
  // one from the system. MappedLength receives its length (a whole number of pages). nullptr
  // when the system refuses.
  void* Take(size_t Length, size_t& MappedLength);
  // A mapping that Take gave, with the length it said: kept within the bound, else unmapped.
  void Give(void* Mapping, size_t MappedLength) noexcept;
  // Unmaps every kept mapping.
  void Clear() noexcept;

  // A new bound; kept mappings beyond it are unmapped, the oldest first.
  void SetLimit(int64_t Limit) noexcept;
  int64_t Limit() const;
  int64_t KeptBytes() const;
  size_t KeptCount() const;

  static size_t PageSize();

 private:
  struct Kept {
    void* Mapping;
    size_t Length;
  };
  // Unmaps the oldest kept mappings until at most Bound bytes are kept (FLock held).
  void TrimTo(int64_t Bound) noexcept;

  mutable std::mutex FLock;
  int64_t FLimit;
  int64_t FKeptBytes = 0;
  std::vector<Kept> FKept;  // oldest first
};

}  // namespace orv
