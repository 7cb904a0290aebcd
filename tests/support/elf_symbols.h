// Looks up function symbols of the running executable in its own ELF symbol
// table, so tests can compare the machine code of a candidate's copies.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel::testing {

struct CodeRange {
  const unsigned char* start = nullptr;
  std::size_t size = 0;
};

// The function symbol that starts exactly at `entry`, with its size; size 0
// when the table has no such symbol.
CodeRange FunctionAt(const void* entry);

}  // namespace kestrel::testing
