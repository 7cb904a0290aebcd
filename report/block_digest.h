// The digest that ties a results block to its run record: FNV-1a 64 over the
// block's lines, run line to the last report line, each followed by CR LF,
// as 16 lower-case hexadecimal digits. It identifies a block among the
// blocks of a results folder; it is no protection against forgery.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

class BlockDigest {
 public:
  void Add(const std::string& line) {
    for (const char c : line) Byte(static_cast<unsigned char>(c));
    Byte('\r');
    Byte('\n');
  }
  std::string Hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(16, '0');
    for (int i = 0; i < 16; ++i) hex[15 - i] = kDigits[(hash_ >> (4 * i)) & 0xF];
    return hex;
  }

 private:
  void Byte(unsigned char byte) {
    hash_ ^= byte;
    hash_ *= 0x100000001B3ull;
  }
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

inline std::string ResultsBlockDigest(const std::vector<std::string>& block_lines) {
  BlockDigest digest;
  for (const std::string& line : block_lines) digest.Add(line);
  return digest.Hex();
}

}  // namespace kestrel
