/*
 * Maps a function's run-time address to its size by reading the symbol table from the program's
 * own file. The first lookup parses the file and adds the load address to each symbol's value;
 * later lookups use the same map, which is not changed again. The returned range points into the
 * running code, not into the file image.
 */
#include "support/elf_symbols.h"

#include <elf.h>
#include <link.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace kestrel::testing {

namespace {

// Load address of the main program (0 for a non-PIE build).
std::uintptr_t MainProgramBias() {
  std::uintptr_t bias = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
        // A nonzero return ends the iteration, so later shared libraries cannot overwrite the
        // address.
        return 1;  // the first object is the main program
      },
      &bias);
  return bias;
}

// Address -> size of every sized function symbol in /proc/self/exe.
std::map<std::uintptr_t, std::size_t> ReadFunctionSymbols() {
  std::map<std::uintptr_t, std::size_t> symbols;
  std::ifstream file("/proc/self/exe", std::ios::binary);
  std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (image.size() < sizeof(Elf64_Ehdr)) return symbols;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
  const std::uintptr_t bias = MainProgramBias();
  for (int i = 0; i < header->e_shnum; ++i) {
    // A stripped program has no such section, which leaves the map empty and makes every lookup
    // return size 0.
    if (sections[i].sh_type != SHT_SYMTAB) continue;
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
    const std::size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
    for (std::size_t k = 0; k < count; ++k) {
      if (ELF64_ST_TYPE(syms[k].st_info) == STT_FUNC && syms[k].st_size > 0) {
        // With a load address of 0x555555554000, a symbol value of 0x1200 gives the key
        // 0x555555555200. Symbols sharing an address share one entry, and the last one read sets
        // its size.
        symbols[bias + syms[k].st_value] = syms[k].st_size;
      }
    }
  }
  return symbols;
}

}  // namespace

CodeRange FunctionAt(const void* entry) {
  static std::once_flag once;
  static std::map<std::uintptr_t, std::size_t> symbols;
  std::call_once(once, [] { symbols = ReadFunctionSymbols(); });
  // Only an exact start address matches; a pointer into the middle of a function finds nothing.
  const auto found = symbols.find(reinterpret_cast<std::uintptr_t>(entry));
  if (found == symbols.end()) return {};
  return {static_cast<const unsigned char*>(entry), found->second};
}

}  // namespace kestrel::testing
