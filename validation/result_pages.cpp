/*
 * Serves string blocks from a fixed pool of page pairs, each block pushed up against the
 * inaccessible second page with canary bytes in front. The constructor protects those pages before
 * it installs the pool as the block source, and the destructor uninstalls it before the members
 * go. Release checks the canary and keeps the first damaged string for TakeBrokenCanary, while
 * GuardHit turns an address in a guard page back into a string.
 */
#include "validation/result_pages.h"

#include <cstring>

namespace kestrel {
namespace {

using platform::kGuardPageSize;

// Each slot: one page for the block and its canary, then the guard page.
constexpr std::size_t kSlots = 32;
constexpr std::size_t kSlotBytes = 2 * kGuardPageSize;
constexpr std::size_t kCanaryBytes = 16;
constexpr char kCanary = static_cast<char>(0xA5);
constexpr std::size_t kHeaderBytes = 8;

}  // namespace

ResultPages::ResultPages()
    : pages_(2 * kSlots), blocks_(kSlots, nullptr), source_{Allocate, Owns, Release, this} {
  guards_.reserve(kSlots);
  for (std::size_t k = 0; k < kSlots; ++k) {
    guards_.push_back(std::make_unique<platform::InaccessiblePage>(pages_.page(2 * k + 1)));
    free_.push_back(kSlots - 1 - k);
  }
  SetStringBlockSource(&source_);
}

ResultPages::~ResultPages() { SetStringBlockSource(nullptr); }

void* ResultPages::Allocate(void* context, std::size_t bytes) {
  auto* self = static_cast<ResultPages*>(context);
  // The canary must fit in the same page, because the page before it is another slot's guard or
  // outside the pool.
  if (self->free_.empty() || bytes + kCanaryBytes > kGuardPageSize) return nullptr;
  const std::size_t slot = self->free_.back();
  self->free_.pop_back();
  char* const end = self->pages_.page(2 * slot + 1);
  char* const block = end - bytes;
  std::memset(block - kCanaryBytes, kCanary, kCanaryBytes);
  self->blocks_[slot] = block;
  return block;
}

bool ResultPages::Owns(void* context, const void* block) {
  const auto* self = static_cast<const ResultPages*>(context);
  return self->SlotOf(block) < kSlots;
}

void ResultPages::Release(void* context, void* block) {
  auto* self = static_cast<ResultPages*>(context);
  const std::size_t slot = self->SlotOf(block);
  // Checked before the slot is freed, since the next Allocate there rewrites the canary.
  if (self->broken_ == nullptr && !self->CanaryIntact(slot)) {
    self->broken_ = static_cast<char*>(block) + kHeaderBytes;
  }
  self->free_.push_back(slot);
}

std::size_t ResultPages::SlotOf(const void* block) const {
  const auto* at = static_cast<const char*>(block);
  if (at < pages_.page(0) || at >= pages_.page(pages_.pages())) return kSlots;
  // A guard page yields the slot of the block in front of it.
  return static_cast<std::size_t>(at - pages_.page(0)) / kSlotBytes;
}

bool ResultPages::CanaryIntact(std::size_t slot) const {
  const char* canary = blocks_[slot] - kCanaryBytes;
  for (std::size_t i = 0; i < kCanaryBytes; ++i) {
    if (canary[i] != kCanary) return false;
  }
  return true;
}

std::optional<ResultPages::Hit> ResultPages::GuardHit(const void* address) const {
  const auto* at = static_cast<const char*>(address);
  const std::size_t slot = SlotOf(at);
  // A released slot keeps its block pointer, so late accesses still find their string. For a
  // 12-byte block, the guard page's first byte gives offset 4.
  if (slot >= kSlots || at < pages_.page(2 * slot + 1) || blocks_[slot] == nullptr) return std::nullopt;
  CountedString handle = blocks_[slot] + kHeaderBytes;
  return Hit{handle, static_cast<std::size_t>(at - handle)};
}

CountedString ResultPages::TakeBrokenCanary(CountedString current) {
  CountedString broken = broken_;
  broken_ = nullptr;
  if (broken == nullptr && current != nullptr) {
    const std::size_t slot = SlotOf(current - kHeaderBytes);
    if (slot < kSlots && blocks_[slot] + kHeaderBytes == current && !CanaryIntact(slot)) broken = current;
  }
  return broken;
}

}  // namespace kestrel
