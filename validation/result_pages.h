// The blocks the string operations hand out while the contract check runs:
// each one ends right before an inaccessible page, as the check's inputs
// do, so a candidate that writes one byte past its result's storage faults
// on that byte, whatever the length. In front of each block lie canary
// bytes, checked after every call: a write just before the header shows
// too. Blocks come from a fixed set of slots; should a candidate hold more
// at once, malloc serves the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "candidates/counted_string.h"
#include "platform/page_protection.h"

namespace kestrel {

class ResultPages {
 public:
  ResultPages();
  ~ResultPages();  // puts malloc back as the blocks' source
  ResultPages(const ResultPages&) = delete;
  ResultPages& operator=(const ResultPages&) = delete;

  // The string whose storage an address in a guard page lies behind, and
  // the address's offset from its first character.
  struct Hit {
    CountedString handle;
    std::size_t offset;
  };
  std::optional<Hit> GuardHit(const void* address) const;

  // The first string whose canary a write changed since the last call (on
  // its release or checked here now for `current`), or null.
  CountedString TakeBrokenCanary(CountedString current);

 private:
  static void* Allocate(void* context, std::size_t bytes);
  static bool Owns(void* context, const void* block);
  static void Release(void* context, void* block);
  std::size_t SlotOf(const void* block) const;
  bool CanaryIntact(std::size_t slot) const;

  platform::PageBlock pages_;
  std::vector<std::unique_ptr<platform::InaccessiblePage>> guards_;
  std::vector<std::size_t> free_;
  std::vector<char*> blocks_;  // by slot, the block in use or last used
  CountedString broken_ = nullptr;
  StringBlockSource source_;
};

}  // namespace kestrel
