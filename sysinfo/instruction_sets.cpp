/*
 * Names the instruction set that a machine instruction belongs to, from its first bytes, and words
 * a note on why the processor may have refused it. InstructionSetOf steps over the prefixes, tells
 * the encodings apart by the byte that follows and passes map, prefix and opcode to the function
 * for that encoding. IllegalInstructionNote looks the resulting name up in the caller's feature
 * list, so both must spell the names alike. An empty name means that the bytes do not tell.
 * Nothing is read beyond the n bytes given, and no state is kept between calls.
 */
#include "sysinfo/instruction_sets.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace kestrel {
namespace {

// Both ends are included.
bool In(unsigned op, unsigned first, unsigned last) { return op >= first && op <= last; }

// VEX and EVEX carry the opcode map (1: 0F, 2: 0F38, 3: 0F3A), the vector
// length and the implied prefix (pp: 0 none, 1 66, 2 F3, 3 F2).
std::string VexSet(unsigned map, bool wide, unsigned pp, unsigned op) {
  if (map == 2) {
    // F7 is shared: without an implied prefix it is bextr (BMI1), with one it is shlx, sarx or
    // shrx (BMI2). This test therefore has to precede the range below, which also contains F7.
    if (op == 0xF2 || op == 0xF3 || (op == 0xF7 && pp == 0)) return "BMI1";
    if (In(op, 0xF5, 0xF7)) return "BMI2";
    if (In(op, 0x96, 0xBF) || In(op, 0x98, 0x9F)) return "FMA";
    // Broadcasts, permutes and variable shifts exist for integers only in AVX2.
    if (op == 0x58 || op == 0x59 || op == 0x78 || op == 0x79 || op == 0x36 || In(op, 0x45, 0x47) || op == 0x8C ||
        op == 0x8E || op == 0x5A) {
      return "AVX2";
    }
    // 0C to 0F and 18 to 1A are floating-point permutes, tests and broadcasts, which AVX already
    // has at 256 bits.
    return wide && !In(op, 0x0C, 0x0F) && op != 0x18 && op != 0x19 && op != 0x1A ? "AVX2" : "AVX";
  }
  if (map == 3) {
    if (op == 0xF0) return "BMI2";
    // The integer forms have opcodes of their own beside the floating-point ones: 39 is
    // vextracti128 and AVX2, while 19 is vextractf128 and falls through to AVX.
    if (wide && (op == 0x00 || op == 0x01 || op == 0x02 || op == 0x0E || op == 0x0F || op == 0x38 || op == 0x39 ||
                 op == 0x42 || op == 0x46 || op == 0x4C)) {
      return "AVX2";
    }
    return "AVX";
  }
  // Map 0F: 256-bit integer operations are AVX2, the rest AVX.
  const bool integer = In(op, 0x60, 0x76) || In(op, 0xD1, 0xFE);
  // 77, vzeroupper and vzeroall, lies outside both integer ranges and so stays AVX even with the
  // length bit set. E7 at 256 bits is vmovntdq, a plain store that AVX already has.
  return wide && integer && op != 0x6E && op != 0x7E && op != 0xD6 && op != 0xE7 ? "AVX2" : "AVX";
}

// EVEX: which AVX-512 subset an instruction needs, from its opcode map (1:
// 0F, 2: 0F38, 3: 0F3A, 5 and 6: the half-precision maps), W, the implied
// prefix and the opcode. Foundation where nothing narrower is known.
std::string EvexSubset(unsigned map, bool w, unsigned pp, unsigned op) {
  if (map == 5 || map == 6) return "AVX512FP16";
  if (map == 1) {
    // Byte and word integer operations; the dword and qword ones beside them
    // (pcmpeqd, pand, por, pxor, paddd ...) are Foundation.
    if (op == 0x74 || op == 0x75 || op == 0x64 || op == 0x65 || op == 0x60 || op == 0x61 || op == 0x63 ||
        In(op, 0x67, 0x69) || op == 0x6B || op == 0xD1 || op == 0xD5 || op == 0xD8 || op == 0xD9 || op == 0xDA ||
        op == 0xDC || op == 0xDD || op == 0xDE || In(op, 0xE0, 0xE1) || In(op, 0xE3, 0xE5) || In(op, 0xE8, 0xEA) ||
        In(op, 0xEC, 0xEE) || op == 0xF1 || op == 0xF5 || op == 0xF6 || op == 0xF8 || op == 0xF9 || op == 0xFC ||
        op == 0xFD) {
      return "AVX512BW";
    }
    // The same opcodes with the prefixes 66 and F3 are the dword and qword moves, which are
    // Foundation.
    if ((op == 0x6F || op == 0x7F) && pp == 3) return "AVX512BW";  // vmovdqu8, vmovdqu16
    if (In(op, 0x54, 0x57) && pp <= 1) return "AVX512DQ";          // vandps ... vxorpd
    return "AVX512F";
  }
  if (map == 2) {
    // W alone separates the two sets here: words when it is set, bytes when it is clear.
    if (op == 0x8D || op == 0x75 || op == 0x7D) return w ? "AVX512BW" : "AVX512VBMI";  // vperm[i2,t2]w, b
    if (op == 0x83) return "AVX512VBMI";
    if (op == 0x62 || op == 0x63 || op == 0x70 || op == 0x71 || op == 0x73) return "AVX512VBMI2";
    if (op == 0x72) return pp == 1 ? "AVX512VBMI2" : "AVX512BF16";  // vpshrdvd, or vcvtne[2]ps2bf16
    // Must stay ahead of the VNNI range on the next line, which includes 52.
    if (op == 0x52 && pp == 2) return "AVX512BF16";                  // vdpbf16ps
    if (In(op, 0x50, 0x53)) return "AVX512VNNI";
    if (op == 0x54 || op == 0x8F) return "AVX512BITALG";
    if (op == 0x55) return "AVX512VPOPCNTDQ";
    if (op == 0xB4 || op == 0xB5) return "AVX512IFMA";
    if (op == 0xC4 || op == 0xC8 || op == 0xCA) return "AVX512CD";
    // Several of these opcodes are shared, so the prefix decides: 28 with F3 is vpmovm2b, a byte
    // instruction, but with 66 it is vpmuldq and Foundation.
    if (op == 0x00 || op == 0x04 || op == 0x0B || op == 0x1C || op == 0x1D || op == 0x20 || op == 0x30 ||
        op == 0x66 || op == 0x78 || op == 0x79 || op == 0x7A || op == 0x7B || ((op == 0x28 || op == 0x29) && pp == 2) ||
        (op == 0x26 && pp >= 1)) {
      return "AVX512BW";
    }
    // 40 without W is vpmulld, which is Foundation.
    if (((op == 0x38 || op == 0x39) && pp == 2) || (op == 0x40 && w)) return "AVX512DQ";  // vpmovm2d, vpmullq
    return "AVX512F";
  }
  if (map == 3) {
    if (op == 0x3E || op == 0x3F || op == 0x0F || op == 0x42 || op == 0x14 || op == 0x15 || op == 0x20) {
      return "AVX512BW";
    }
    if (In(op, 0x70, 0x73)) return "AVX512VBMI2";
    // W works in opposite directions in the two groups: 18 with W set is vinsertf64x2 and DQ, with
    // W clear vinsertf32x4 and Foundation; 1A with W clear is vinsertf32x8 and DQ, with W set
    // vinsertf64x4 and Foundation.
    if (op == 0x16 || op == 0x22 || ((op == 0x39 || op == 0x38 || op == 0x19 || op == 0x18) && w) ||
        ((op == 0x3B || op == 0x3A || op == 0x1B || op == 0x1A) && !w)) {
      return "AVX512DQ";  // pextrd/q, pinsrd/q, the 64x2 and 32x8 extracts and inserts
    }
  }
  return "AVX512F";
}

// Handles the encodings without VEX or EVEX. `i` is the place of the 0F byte, after prefixes and
// REX, and `prefix` the last of 66, F2 and F3, or 0. Opcodes not listed, and code that ends too
// early, give an empty string.
std::string LegacySet(const unsigned char* code, std::size_t i, std::size_t n, unsigned prefix) {
  if (i + 1 >= n || code[i] != 0x0F) return "";
  const unsigned op = code[i + 1];
  if (op == 0x0B) return "UD2";
  // F3 is part of the opcode here, not a repeat: with it, BC is tzcnt and BD is lzcnt; without it
  // they are the old bsf and bsr.
  if (op == 0xB8 && prefix == 0xF3) return "POPCNT";
  if (op == 0xBC && prefix == 0xF3) return "BMI1";
  if (op == 0xBD && prefix == 0xF3) return "LZCNT";
  if (i + 2 >= n) return "";
  const unsigned op3 = code[i + 2];
  if (op == 0x38) {
    // F2 makes these two opcodes crc32, which came with SSE4.2; otherwise they are movbe.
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

// At most eight bytes, as in "0f 38 f0"; each needs two digits and a terminating zero, which the
// four-byte buffer holds.
std::string HexBytes(const unsigned char* code, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n && i < 8; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", code[i]);
    if (!text.empty()) text += ' ';
    text += byte;
  }
  return text;
}

}  // namespace

// For F3 48 0F B8 the loop takes F3 as the prefix, the REX byte 48 is skipped, and LegacySet finds
// 0F B8 with F3: POPCNT.
std::string InstructionSetOf(const unsigned char* code, std::size_t n) {
  std::size_t i = 0;
  unsigned prefix = 0;  // the last of 66, F2 and F3
  while (i < n && (code[i] == 0x66 || code[i] == 0x67 || code[i] == 0xF0 || code[i] == 0xF2 || code[i] == 0xF3 ||
                   code[i] == 0x2E || code[i] == 0x36 || code[i] == 0x3E || code[i] == 0x26 || code[i] == 0x64 ||
                   code[i] == 0x65)) {
    if (code[i] == 0x66 || code[i] == 0xF2 || code[i] == 0xF3) prefix = code[i];
    ++i;
  }
  // REX counts only directly before the opcode, so it is looked for once, after all the other
  // prefixes.
  if (i < n && In(code[i], 0x40, 0x4F)) ++i;  // REX
  if (i >= n) return "";
  const unsigned first = code[i];
  // The two-byte VEX form has no map field and implies map 0F. C5 FD FE has the second byte 1111
  // 1101: the length bit is set and pp is 1, so FE is vpaddd on ymm registers, AVX2.
  if (first == 0xC5 && i + 2 < n) {
    const unsigned p = code[i + 1];
    return VexSet(1, (p & 0x04) != 0, p & 3, code[i + 2]);
  }
  // The three-byte form names the map in the low five bits of its second byte and moves length and
  // pp to the third.
  if (first == 0xC4 && i + 3 < n) {
    const unsigned p = code[i + 2];
    return VexSet(code[i + 1] & 0x1F, (p & 0x04) != 0, p & 3, code[i + 3]);
  }
  if (first == 0x62 && i + 4 < n) {  // EVEX in 64-bit code
    const unsigned p0 = code[i + 1];
    const unsigned p1 = code[i + 2];
    const unsigned p2 = code[i + 3];
    const std::string subset = EvexSubset(p0 & 7, (p1 & 0x80) != 0, p1 & 3, code[i + 4]);
    // A Foundation instruction on xmm or ymm registers needs VL as well.
    const bool narrow = ((p2 >> 5) & 3) < 2 && (p2 & 0x10) == 0;
    // VL is reported in place of Foundation only; a narrow instruction of another subset keeps
    // that subset's name.
    return subset == "AVX512F" && narrow ? "AVX512VL" : subset;
  }
  // Too few bytes to reach the opcode, but in 64-bit code 62 begins nothing other than EVEX.
  if (first == 0x62) return "AVX512F";
  // 8F is also pop to a register or memory. Its next byte then has a zero register field, which
  // keeps the low five bits below 8, whereas XOP maps start at 8.
  if (first == 0x8F && i + 1 < n && (code[i + 1] & 0x1F) >= 8) return "XOP";
  return LegacySet(code, i, n, prefix);
}

// `has` is searched for the name, while `has_text` is the same list worded for the reader and is
// quoted unchanged.
std::string IllegalInstructionNote(const unsigned char* code, std::size_t n, const std::vector<std::string>& has,
                                   const std::string& has_text) {
  const std::string set = InstructionSetOf(code, n);
  const std::string offered = "this processor has " + has_text + " beyond SSE3";
  // Comes before the lookup, since UD2 is no feature a processor could offer and would otherwise
  // be reported as lacking.
  if (set == "UD2") return "UD2, the instruction that is always illegal; " + offered;
  if (set.empty()) {
    return "an instruction whose set its bytes (" + HexBytes(code, n) + ") do not tell; " + offered;
  }
  if (std::find(has.begin(), has.end(), set) != has.end()) {
    // An instruction the processor does have can still fault for another cause, so the note rules
    // out the missing set and leaves the cause open.
    return "an instruction of " + set + ", which this processor offers, so not for want of " + set + "; " + offered;
  }
  return "an instruction of " + set + ", which this processor lacks; " + offered;
}

}  // namespace kestrel
