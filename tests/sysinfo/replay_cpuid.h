// A processor replayed from a recorded register table: (leaf, sub-leaf) ->
// registers. Leaves not in the table read as zeros. A leaf recorded several
// times answers its successive queries in order (the last one repeats), as
// leaf 2 does on processors that need several passes.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sysinfo/quillon_cpuid.h"

namespace kestrel::testing {

class ReplayCpuid : public CpuidSource {
 public:
  bool has_cpuid = true;
  bool has_fpu = true;
  bool os_faults_on_sse = false;  // the SSE instruction raises #UD (SIGILL)
  uint32_t throw_on_leaf = 0;     // non-zero: querying this leaf throws

  // Leaf 0: the highest standard leaf and the twelve-character vendor
  // string, in EBX, EDX, ECX order.
  ReplayCpuid& Vendor(const char (&id)[13], uint32_t max_leaf) {
    TCpuidResult r;
    r.EAX = max_leaf;
    std::memcpy(&r.EBX, id, 4);
    std::memcpy(&r.EDX, id + 4, 4);
    std::memcpy(&r.ECX, id + 8, 4);
    return Leaf(0, r);
  }
  ReplayCpuid& Leaf(uint32_t leaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx, uint32_t subleaf = 0) {
    return Leaf(leaf, TCpuidResult{eax, ebx, ecx, edx}, subleaf);
  }
  ReplayCpuid& Leaf(uint32_t leaf, TCpuidResult r, uint32_t subleaf = 0) {
    table_[{leaf, subleaf}].push_back(r);
    return *this;
  }
  // Replaces whatever was recorded for the leaf.
  ReplayCpuid& Set(uint32_t leaf, uint32_t eax, uint32_t ebx, uint32_t ecx, uint32_t edx, uint32_t subleaf = 0) {
    table_[{leaf, subleaf}] = {TCpuidResult{eax, ebx, ecx, edx}};
    return *this;
  }
  // Leaves 0x80000002..4 holding `brand`, zero-padded to 48 bytes.
  ReplayCpuid& Brand(const char* brand) {
    char bytes[48] = {};
    std::memcpy(bytes, brand, strnlen(brand, sizeof(bytes)));
    for (uint32_t i = 0; i < 3; ++i) {
      TCpuidResult r;
      std::memcpy(&r, bytes + 16 * i, 16);
      Leaf(0x80000002 + i, r);
    }
    return *this;
  }

  bool HasCpuidInstruction() const override { return has_cpuid; }
  bool HasFpu() const override { return has_fpu; }
  TCpuidResult Query(uint32_t leaf, uint32_t subleaf) const override {
    if (throw_on_leaf != 0 && leaf == throw_on_leaf) throw std::runtime_error("query refused");
    const auto found = table_.find({leaf, subleaf});
    if (found == table_.end()) return {};
    std::size_t& next = next_[{leaf, subleaf}];
    const std::vector<TCpuidResult>& answers = found->second;
    return answers[std::min(next++, answers.size() - 1)];
  }
  void ExecuteSseInstruction() const override {
    // What the processor does when the operating system has not enabled
    // SSE state: an invalid-opcode fault.
    if (os_faults_on_sse) __asm__ volatile("ud2");
  }

 private:
  std::map<std::pair<uint32_t, uint32_t>, std::vector<TCpuidResult>> table_;
  mutable std::map<std::pair<uint32_t, uint32_t>, std::size_t> next_;
};

}  // namespace kestrel::testing
