// A region of its own for the benchmark workloads, so that they lie at the
// same addresses, line by line and page by page, in every process that
// builds them. On the heap, where they land depends on everything the
// process allocated before, which differs with the candidate's name, the
// request and the build; how a candidate's strings fall across cache lines
// and pages, and against what it writes, is part of its time.
//
// Blocks are laid out as a fresh heap lays them out (each block's data
// 16-byte aligned behind 8 bytes of the heap's bookkeeping, at least 32
// bytes a block), from the start of a region aligned to 2 MiB that the
// system is asked to back with one huge page: within it, where a string
// lies in the caches no longer depends on which pages the process was given.
#pragma once

#include <cstddef>
#include <vector>

#include "candidates/counted_string.h"

namespace kestrel {

class WorkloadRegion {
 public:
  WorkloadRegion();
  ~WorkloadRegion();
  WorkloadRegion(const WorkloadRegion&) = delete;
  WorkloadRegion& operator=(const WorkloadRegion&) = delete;

  // Builds both workloads here, as FillSubBench1Strings and
  // FillSubBench2Strings build them (the same draws from the generator).
  // The strings must never be released: nothing frees them one by one, and
  // the region goes with the object.
  void Fill(std::vector<CountedString>& sub1, std::vector<CountedString>& sub2);
  // Whether the region came from the system (false: the heap serves).
  bool mapped() const { return base_ != nullptr; }

 private:
  static void* Allocate(void* context, std::size_t bytes);
  static bool Owns(void* context, const void* block);
  static void Release(void* context, void* block);

  char* base_ = nullptr;
  std::size_t used_ = 0;
  StringBlockSource source_{};
};

}  // namespace kestrel
