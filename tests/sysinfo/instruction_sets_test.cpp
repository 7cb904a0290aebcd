// The instruction set of a refused instruction, from its bytes: the
// encodings a Trim candidate is likely to reach for first.
#include "sysinfo/instruction_sets.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel {
namespace {

// Many rows come in pairs that differ in a single field, so a decoder that looks at the opcode
// alone fails. In the two-byte VEX form, F5 and F1 differ in the length bit: opcode 74 is AVX2 on
// ymm but AVX on xmm. In EVEX rows the top bit of the third byte is W: opcode 40 with 75 is
// vpmulld (AVX512F), with F5 vpmullq (AVX512DQ). The low two bits of that byte are the prefix:
// opcode 6F with 7E is vmovdqu32 (AVX512F), with 7F vmovdqu8 (AVX512BW).
TEST(InstructionSets, TellsTheSetFromTheBytes) {
  struct Case {
    const char* instruction;
    // The complete instruction, with its ModRM byte and any immediate. For EVEX rows the low bits
    // of the second byte choose the opcode map (F1, F2, F3, F5), and the fourth byte holds the
    // vector length: 48 for zmm, 28 for ymm, which turns the same vpcmpeqd from AVX512F into
    // AVX512VL.
    std::vector<unsigned char> bytes;
    const char* set;
  } cases[] = {
      {"vpcmpeqb ymm0, ymm1, ymm2", {0xC5, 0xF5, 0x74, 0xC2}, "AVX2"},
      {"vpmovmskb eax, ymm0", {0xC5, 0xFD, 0xD7, 0xC0}, "AVX2"},
      {"vpcmpeqb xmm0, xmm1, xmm2", {0xC5, 0xF1, 0x74, 0xC2}, "AVX"},
      {"vpbroadcastb ymm0, xmm1", {0xC4, 0xE2, 0x7D, 0x78, 0xC1}, "AVX2"},
      // One real encoding of each AVX-512 subset, as the GNU assembler writes it.
      {"vpcmpeqd k1, zmm0, zmm1", {0x62, 0xF1, 0x7D, 0x48, 0x76, 0xC9}, "AVX512F"},
      {"vpternlogd zmm0, zmm1, zmm2, 0x96", {0x62, 0xF3, 0x75, 0x48, 0x25, 0xC2, 0x96}, "AVX512F"},
      {"vpcmpeqd k1, ymm0, ymm1", {0x62, 0xF1, 0x7D, 0x28, 0x76, 0xC9}, "AVX512VL"},
      {"vpcmpeqb k1, zmm0, zmm1", {0x62, 0xF1, 0x7D, 0x48, 0x74, 0xC9}, "AVX512BW"},
      {"vpminub zmm0, zmm1, zmm2", {0x62, 0xF1, 0x75, 0x48, 0xDA, 0xC2}, "AVX512BW"},
      {"vmovdqu8 zmm0, [rdi]", {0x62, 0xF1, 0x7F, 0x48, 0x6F, 0x07}, "AVX512BW"},
      {"vmovdqu32 zmm0, [rdi]", {0x62, 0xF1, 0x7E, 0x48, 0x6F, 0x07}, "AVX512F"},
      {"vpshufb zmm0, zmm1, zmm2", {0x62, 0xF2, 0x75, 0x48, 0x00, 0xC2}, "AVX512BW"},
      {"vpcmpub k1, zmm0, zmm1, 2", {0x62, 0xF3, 0x7D, 0x48, 0x3E, 0xC9, 0x02}, "AVX512BW"},
      {"vpmovb2m k1, zmm0", {0x62, 0xF2, 0x7E, 0x48, 0x29, 0xC8}, "AVX512BW"},
      {"vpandd zmm0, zmm1, zmm2", {0x62, 0xF1, 0x75, 0x48, 0xDB, 0xC2}, "AVX512F"},
      {"vandps zmm0, zmm1, zmm2", {0x62, 0xF1, 0x74, 0x48, 0x54, 0xC2}, "AVX512DQ"},
      {"vpmullq zmm0, zmm1, zmm2", {0x62, 0xF2, 0xF5, 0x48, 0x40, 0xC2}, "AVX512DQ"},
      {"vpmulld zmm0, zmm1, zmm2", {0x62, 0xF2, 0x75, 0x48, 0x40, 0xC2}, "AVX512F"},
      {"vpmovd2m k1, zmm0", {0x62, 0xF2, 0x7E, 0x48, 0x39, 0xC8}, "AVX512DQ"},
      {"vextracti64x2 xmm0, zmm1, 1", {0x62, 0xF3, 0xFD, 0x48, 0x39, 0xC8, 0x01}, "AVX512DQ"},
      {"vpconflictd zmm0, zmm1", {0x62, 0xF2, 0x7D, 0x48, 0xC4, 0xC1}, "AVX512CD"},
      {"vpermb zmm0, zmm1, zmm2", {0x62, 0xF2, 0x75, 0x48, 0x8D, 0xC2}, "AVX512VBMI"},
      {"vpermw zmm0, zmm1, zmm2", {0x62, 0xF2, 0xF5, 0x48, 0x8D, 0xC2}, "AVX512BW"},
      {"vpcompressb zmm0, zmm1", {0x62, 0xF2, 0x7D, 0x48, 0x63, 0xC8}, "AVX512VBMI2"},
      {"vpshldvd zmm0, zmm1, zmm2", {0x62, 0xF2, 0x75, 0x48, 0x71, 0xC2}, "AVX512VBMI2"},
      {"vpshldd zmm0, zmm1, zmm2, 3", {0x62, 0xF3, 0x75, 0x48, 0x71, 0xC2, 0x03}, "AVX512VBMI2"},
      {"vpdpbusd zmm0, zmm1, zmm2", {0x62, 0xF2, 0x75, 0x48, 0x50, 0xC2}, "AVX512VNNI"},
      {"vpopcntb zmm0, zmm1", {0x62, 0xF2, 0x7D, 0x48, 0x54, 0xC1}, "AVX512BITALG"},
      {"vpshufbitqmb k1, zmm0, zmm1", {0x62, 0xF2, 0x7D, 0x48, 0x8F, 0xC9}, "AVX512BITALG"},
      {"vpmadd52luq zmm0, zmm1, zmm2", {0x62, 0xF2, 0xF5, 0x48, 0xB4, 0xC2}, "AVX512IFMA"},
      {"vpopcntd zmm0, zmm1", {0x62, 0xF2, 0x7D, 0x48, 0x55, 0xC1}, "AVX512VPOPCNTDQ"},
      {"vaddph zmm0, zmm1, zmm2", {0x62, 0xF5, 0x74, 0x48, 0x58, 0xC2}, "AVX512FP16"},
      {"vcvtne2ps2bf16 zmm0, zmm1, zmm2", {0x62, 0xF2, 0x77, 0x48, 0x72, 0xC2}, "AVX512BF16"},
      {"vdpbf16ps zmm0, zmm1, zmm2", {0x62, 0xF2, 0x76, 0x48, 0x52, 0xC2}, "AVX512BF16"},
      {"lzcnt eax, ecx", {0xF3, 0x0F, 0xBD, 0xC1}, "LZCNT"},
      {"pmovzxbw xmm0, xmm1", {0x66, 0x0F, 0x38, 0x30, 0xC1}, "SSE4.1"},
      {"pshufb xmm0, xmm1", {0x66, 0x0F, 0x38, 0x00, 0xC1}, "SSSE3"},
      {"pminub through ptest xmm0, xmm1", {0x66, 0x0F, 0x38, 0x17, 0xC1}, "SSE4.1"},
      {"pcmpistri xmm0, xmm1, 0", {0x66, 0x0F, 0x3A, 0x63, 0xC1, 0x00}, "SSE4.2"},
      {"popcnt eax, ecx", {0xF3, 0x0F, 0xB8, 0xC1}, "POPCNT"},
      {"tzcnt rax, rcx", {0xF3, 0x48, 0x0F, 0xBC, 0xC1}, "BMI1"},
      {"shlx eax, ecx, edx", {0xC4, 0xE2, 0x69, 0xF7, 0xC1}, "BMI2"},
      {"andn eax, ecx, edx", {0xC4, 0xE2, 0x70, 0xF2, 0xC2}, "BMI1"},
      {"vpshlb xmm0, xmm0, xmm0", {0x8F, 0xE9, 0x78, 0x94, 0xC0}, "XOP"},
      {"ud2", {0x0F, 0x0B}, "UD2"},
      {"mov eax, ecx: no extension", {0x89, 0xC8}, ""},
  };
  // The exact length is passed, so the answer has to come from the instruction's own bytes.
  // EXPECT_EQ lets the loop go on after a failure, and the instruction text names the row that
  // failed.
  for (const Case& c : cases) EXPECT_EQ(InstructionSetOf(c.bytes.data(), c.bytes.size()), c.set) << c.instruction;
}

// The note takes the processor's sets twice: as a list, which decides between "lacks" and
// "offers", and as ready text, which the expected notes repeat word for word. The two must agree
// in each call, or the sentence would contradict itself.
TEST(InstructionSets, SaysWhatTheProcessorLacksAndHas) {
  const unsigned char avx2[] = {0xC5, 0xF5, 0x74, 0xC2};
  // AVX2 is not in the list, so the note gives its absence as the reason for the refusal.
  EXPECT_EQ(IllegalInstructionNote(avx2, sizeof avx2, {"SSSE3", "SSE4.1"}, "SSSE3 SSE4.1"),
            "an instruction of AVX2, which this processor lacks; this processor has SSSE3 SSE4.1 beyond SSE3");
  // The same bytes with AVX2 in the list: the note must now rule out a missing set as the cause,
  // rather than blame one that the processor has.
  EXPECT_EQ(IllegalInstructionNote(avx2, sizeof avx2, {"AVX", "AVX2"}, "AVX AVX2"),
            "an instruction of AVX2, which this processor offers, so not for want of AVX2; this processor has AVX "
            "AVX2 beyond SSE3");
  // The case: a half-precision instruction behind a Foundation
  // guard is no instruction of Foundation.
  const unsigned char vaddph[] = {0x62, 0xF5, 0x74, 0x48, 0x58, 0xC2};
  // Membership is by exact name: AVX512F in the list does not cover AVX512FP16. The F5 in the
  // second byte selects map 5, which sets this vaddph apart from the Foundation instructions in
  // maps 1 to 3.
  EXPECT_EQ(IllegalInstructionNote(vaddph, sizeof vaddph, {"AVX2", "AVX512F"}, "AVX2 AVX512F"),
            "an instruction of AVX512FP16, which this processor lacks; this processor has AVX2 AVX512F beyond SSE3");
  const unsigned char vdpbf16ps[] = {0x62, 0xF2, 0x76, 0x48, 0x52, 0xC2};
  // Again Foundation alone is not enough. The prefix bits in 76 matter here, since opcode 52 in
  // the same map with 75 would be a VNNI instruction.
  EXPECT_EQ(IllegalInstructionNote(vdpbf16ps, sizeof vdpbf16ps, {"AVX512F"}, "AVX512F"),
            "an instruction of AVX512BF16, which this processor lacks; this processor has AVX512F beyond SSE3");
  // Opcode FF with a ModRM byte of FF has 7 in its reg field, a slot that the opcode group leaves
  // undefined.
  const unsigned char unknown[] = {0xFF, 0xFF};
  // With no set recognised, the note claims neither lack nor presence and quotes the bytes in
  // lower-case hex instead. The word "none" comes from the caller's text, not from the empty list.
  EXPECT_EQ(IllegalInstructionNote(unknown, sizeof unknown, {}, "none"),
            "an instruction whose set its bytes (ff ff) do not tell; this processor has none beyond SSE3");
}

}  // namespace
}  // namespace kestrel
