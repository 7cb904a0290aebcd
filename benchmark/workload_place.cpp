#include "benchmark/workload_place.h"

#include <sys/mman.h>

#include <cstdint>

#include "benchmark/workloads.h"

namespace kestrel {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Both workloads take about 120 KiB as a heap lays them out.
constexpr std::size_t kRegionBytes = kHugePage;
// A fresh heap's first block: its data 16 bytes into the heap.
constexpr std::size_t kFirstBlock = 16;

// What a block of `bytes` takes of a heap: the data and 8 bytes of
// bookkeeping, in whole 16 bytes, at least 32.
constexpr std::size_t BlockStride(std::size_t bytes) {
  const std::size_t stride = (bytes + 8 + 15) & ~std::size_t{15};
  return stride < 32 ? 32 : stride;
}

}  // namespace

WorkloadRegion::WorkloadRegion() {
  // Twice the size, so that a whole aligned huge page lies inside; the rest
  // goes back.
  void* mapped = mmap(nullptr, 2 * kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return;
  char* start = static_cast<char*>(mapped);
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
  if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
  char* end = start + 2 * kRegionBytes;
  if (end > aligned + kRegionBytes) munmap(aligned + kRegionBytes, static_cast<std::size_t>(end - aligned - kRegionBytes));
  // A system without huge pages keeps small ones: the offsets within pages
  // still hold.
  madvise(aligned, kRegionBytes, MADV_HUGEPAGE);
  base_ = aligned;
  used_ = kFirstBlock;
  source_ = {&WorkloadRegion::Allocate, &WorkloadRegion::Owns, &WorkloadRegion::Release, this};
}

WorkloadRegion::~WorkloadRegion() {
  if (base_ != nullptr) munmap(base_, kRegionBytes);
}

void* WorkloadRegion::Allocate(void* context, std::size_t bytes) {
  auto* self = static_cast<WorkloadRegion*>(context);
  const std::size_t stride = BlockStride(bytes);
  if (self->used_ + stride > kRegionBytes) return nullptr;  // the heap serves the rest
  void* block = self->base_ + self->used_;
  self->used_ += stride;
  return block;
}

bool WorkloadRegion::Owns(void* context, const void* block) {
  auto* self = static_cast<WorkloadRegion*>(context);
  const char* at = static_cast<const char*>(block);
  return at >= self->base_ && at < self->base_ + kRegionBytes;
}

// Blocks are only ever released with the region.
void WorkloadRegion::Release(void*, void*) {}

void WorkloadRegion::Fill(std::vector<CountedString>& sub1, std::vector<CountedString>& sub2) {
  if (base_ != nullptr) SetStringBlockSource(&source_);
  FillSubBench1Strings(sub1);
  FillSubBench2Strings(sub2);
  SetStringBlockSource(nullptr);
}

}  // namespace kestrel
