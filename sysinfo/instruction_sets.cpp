/*
 * Decodes just enough of an x86-64 instruction to name the feature it needs, then turns that name
 * into the note shown for an illegal instruction. InstructionSetOf steps over the prefixes and
 * sends VEX encodings to VexSet and opcodes of the 0F maps to LegacySet. IllegalInstructionNote
 * compares the name it gets back with the processor's feature list. An empty name means undecided,
 * and the note then prints the bytes themselves. The names returned here must be spelled as in the
 * caller's list, because they are compared as plain text.
 */
#include "sysinfo/instruction_sets.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace kestrel {
namespace {

bool In(unsigned op, unsigned first, unsigned last) { return op >= first && op <= last; }

// VEX and EVEX carry the opcode map (1: 0F, 2: 0F38, 3: 0F3A), the vector
// length and the implied prefix (pp: 0 none, 1 66, 2 F3, 3 F2).
std::string VexSet(unsigned map, bool wide, unsigned pp, unsigned op) {
  if (map == 2) {
    // Opcode F7 is shared, and the implied prefix tells the sets apart: none gives BMI1, the
    // others BMI2. This test has to come before the F5 to F7 range below, which would otherwise
    // claim it.
    if (op == 0xF2 || op == 0xF3 || (op == 0xF7 && pp == 0)) return "BMI1";
    if (In(op, 0xF5, 0xF7)) return "BMI2";
    if (In(op, 0x96, 0xBF) || In(op, 0x98, 0x9F)) return "FMA";
    // Broadcasts, permutes and variable shifts exist for integers only in AVX2.
    if (op == 0x58 || op == 0x59 || op == 0x78 || op == 0x79 || op == 0x36 || In(op, 0x45, 0x47) || op == 0x8C ||
        op == 0x8E || op == 0x5A) {
      return "AVX2";
    }
    return wide && !In(op, 0x0C, 0x0F) && op != 0x18 && op != 0x19 && op != 0x1A ? "AVX2" : "AVX";
  }
  if (map == 3) {
    if (op == 0xF0) return "BMI2";
    if (wide && (op == 0x00 || op == 0x01 || op == 0x02 || op == 0x0E || op == 0x0F || op == 0x38 || op == 0x39 ||
                 op == 0x42 || op == 0x46 || op == 0x4C)) {
      return "AVX2";
    }
    return "AVX";
  }
  // Map 0F: 256-bit integer operations are AVX2, the rest AVX.
  const bool integer = In(op, 0x60, 0x76) || In(op, 0xD1, 0xFE);
  return wide && integer && op != 0x6E && op != 0x7E && op != 0xD6 && op != 0xE7 ? "AVX2" : "AVX";
}

std::string LegacySet(const unsigned char* code, std::size_t i, std::size_t n, unsigned prefix) {
  if (i + 1 >= n || code[i] != 0x0F) return "";
  const unsigned op = code[i + 1];
  // These opcodes are complete after two bytes, so they are tested before a third byte is
  // demanded. B8, BC and BD count only with an F3 prefix; without it they are other, older
  // instructions.
  if (op == 0x0B) return "UD2";
  if (op == 0xB8 && prefix == 0xF3) return "POPCNT";
  if (op == 0xBC && prefix == 0xF3) return "BMI1";
  if (op == 0xBD && prefix == 0xF3) return "LZCNT";
  if (i + 2 >= n) return "";
  const unsigned op3 = code[i + 2];
  if (op == 0x38) {
    if (In(op3, 0xF0, 0xF1)) return prefix == 0xF2 ? "SSE4.2" : "MOVBE";
    if (In(op3, 0x00, 0x0B) || In(op3, 0x1C, 0x1E)) return "SSSE3";
    if (op3 == 0x37) return "SSE4.2";
    if (op3 == 0x10 || op3 == 0x14 || op3 == 0x15 || op3 == 0x17 || In(op3, 0x20, 0x2B) || In(op3, 0x30, 0x41)) {
      return "SSE4.1";
    }
    return "";
  }
  if (op == 0x3A) {
    if (op3 == 0x0F) return "SSSE3";
    if (In(op3, 0x60, 0x63)) return "SSE4.2";
    if (op3 == 0x44) return "PCLMULQDQ";
    if (In(op3, 0x08, 0x0E) || In(op3, 0x14, 0x17) || In(op3, 0x20, 0x22) || In(op3, 0x40, 0x42)) return "SSE4.1";
  }
  return "";
}

std::string HexBytes(const unsigned char* code, std::size_t n) {
  std::string text;
  // Eight bytes at most keep the note short; a shorter buffer ends the loop earlier.
  for (std::size_t i = 0; i < n && i < 8; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", code[i]);
    if (!text.empty()) text += ' ';
    text += byte;
  }
  return text;
}

}  // namespace

std::string InstructionSetOf(const unsigned char* code, std::size_t n) {
  std::size_t i = 0;
  unsigned prefix = 0;  // the last of 66, F2 and F3
  // Legacy prefixes may come in any order, so all are skipped, but only 66, F2 and F3 can select a
  // different instruction. F3 48 0F B8 gives prefix F3, then REX 48, then POPCNT.
  while (i < n && (code[i] == 0x66 || code[i] == 0x67 || code[i] == 0xF0 || code[i] == 0xF2 || code[i] == 0xF3 ||
                   code[i] == 0x2E || code[i] == 0x36 || code[i] == 0x3E || code[i] == 0x26 || code[i] == 0x64 ||
                   code[i] == 0x65)) {
    if (code[i] == 0x66 || code[i] == 0xF2 || code[i] == 0xF3) prefix = code[i];
    ++i;
  }
  if (i < n && In(code[i], 0x40, 0x4F)) ++i;  // REX
  if (i >= n) return "";
  const unsigned first = code[i];
  // In the two-byte VEX form one byte holds both the length (bit 2) and pp (bits 0 and 1), and the
  // map is implied to be 0F. C5 FD FE has FD, so wide and pp 1: AVX2. C5 F9 FE is the 128-bit
  // form: AVX.
  if (first == 0xC5 && i + 2 < n) {
    const unsigned p = code[i + 1];
    return VexSet(1, (p & 0x04) != 0, p & 3, code[i + 2]);
  }
  // The three-byte form names its map in the low five bits of the second byte. C4 E2 F9 F7 is map
  // 2, not wide, pp 1: BMI2.
  if (first == 0xC4 && i + 3 < n) {
    const unsigned p = code[i + 2];
    return VexSet(code[i + 1] & 0x1F, (p & 0x04) != 0, p & 3, code[i + 3]);
  }
  if (first == 0x62) return "AVX512F";  // EVEX in 64-bit code
  // 8F is also POP, whose next byte has zero in bits 3 to 5, so its low five bits stay below 8.
  if (first == 0x8F && i + 1 < n && (code[i + 1] & 0x1F) >= 8) return "XOP";
  return LegacySet(code, i, n, prefix);
}

std::string IllegalInstructionNote(const unsigned char* code, std::size_t n, const std::vector<std::string>& has,
                                   const std::string& has_text) {
  const std::string set = InstructionSetOf(code, n);
  const std::string offered = "this processor has " + has_text + " beyond SSE3";
  if (set == "UD2") return "UD2, the instruction that is always illegal; " + offered;
  if (set.empty()) {
    return "an instruction whose set its bytes (" + HexBytes(code, n) + ") do not tell; " + offered;
  }
  // Offering the set rules out the simple explanation, so the note says so instead of blaming the
  // processor.
  if (std::find(has.begin(), has.end(), set) != has.end()) {
    return "an instruction of " + set + ", which this processor offers, so not for want of " + set + "; " + offered;
  }
  return "an instruction of " + set + ", which this processor lacks; " + offered;
}

}  // namespace kestrel
