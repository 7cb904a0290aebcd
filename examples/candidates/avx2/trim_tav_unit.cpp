// A template for a candidate that uses AVX2: one candidate,
// "Trim_TAV_AVX2_1", in its four copies, registered only where the
// processor offers AVX2 and the operating system saves its registers. Copy
// it to candidates/trim_<author>_unit.cpp (or a module folder) as the
// portable template says, and replace TAV and tav by your author code.
//
// It keeps the contract of the portable template (trim_tpl_unit.cpp): read
// that file first. What this one adds:
// - The compiler builds the candidates for the baseline processor: an AVX2
//   intrinsic in an ordinary function fails with "target specific option
//   mismatch". The body and its copies are compiled for AVX2 between
//   "#pragma GCC push_options" / "#pragma GCC target(...)" and
//   "#pragma GCC pop_options"; the copies must be inside too, since the
//   body is inlined into them. The registration stays outside: it runs on
//   every processor.
// - A candidate whose set the processor lacks fails every test with an
//   illegal instruction. The registration asks ExtendedCpuFeatures (CPUID,
//   and XGETBV for the register state the operating system enabled) and
//   registers nothing where AVX2 is missing. For AVX-512, ask for the exact
//   subset the instructions need ("AVX512BW" for byte compares, not just
//   "AVX512F"); the failure line of an illegal instruction names it.
// - Vector loads stay inside the string: from the front 32 bytes at a time
//   while 32 characters are left, from the back the same, the rest a byte
//   at a time. A load may reach the end of the storage (StorageBytes) and no
//   further; the contract check lays every result and input against an
//   inaccessible page to catch one that does.
// - Class tags for such code: AVX2 or AVX512 (the catalogue sorts them after
//   SSE3).
#include <immintrin.h>

#include <algorithm>
#include <string>
#include <vector>

#include "candidates/trim_contract.h"
#include "sysinfo/cpu_features.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace kestrel {
namespace {

// One bit per significant byte (unsigned value above 32) of the 32 at p.
inline uint32_t SignificantBits(const char* p) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i floor = _mm256_max_epu8(bytes, _mm256_set1_epi8(33));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(floor, bytes)));
}

KESTREL_TRIM_BODY TrimTAVAvx21(CountedString s, CountedString* result) {
  const int32_t length = LengthOf(s);
  if (length <= 0) {
    StringClear(result);
    return;
  }
  const char* first = s;
  const char* end = s + length;
  // From the front: whole blocks of 32 characters, then byte by byte.
  while (end - first >= 32) {
    const uint32_t bits = SignificantBits(first);
    if (bits != 0) {
      first += __builtin_ctz(bits);
      break;
    }
    first += 32;
  }
  while (first < end && IsBlank(*first)) ++first;
  if (first == end) {
    StringClear(result);  // all blank
    return;
  }
  // From the back, down to the significant byte at `first` at most.
  while (end - first >= 32) {
    const uint32_t bits = SignificantBits(end - 32);
    if (bits != 0) {
      end -= __builtin_clz(bits);
      break;
    }
    end -= 32;
  }
  while (IsBlank(end[-1])) --end;
  const auto n = static_cast<int32_t>(end - first);
  // As the portable template: the result variable's own block resized in
  // place when it holds it alone, else a share or a copy.
  if (*result != s && RefCount(*result) == 1) {
    StringSetLength(result, n);
    MoveBytes(first, *result, n);
    return;
  }
  if (n == length) {
    StringAssign(result, s);
  } else {
    StringFromChars(result, first, n);
  }
}

}  // namespace
}  // namespace kestrel

KESTREL_TRIM_COPY(Trim_TAV_AVX2_1_a, 0, kestrel::TrimTAVAvx21)
KESTREL_TRIM_COPY(Trim_TAV_AVX2_1_b, 4, kestrel::TrimTAVAvx21)
KESTREL_TRIM_COPY(Trim_TAV_AVX2_1_c, 8, kestrel::TrimTAVAvx21)
KESTREL_TRIM_COPY(Trim_TAV_AVX2_1_d, 12, kestrel::TrimTAVAvx21)

#pragma GCC pop_options

namespace kestrel {

void RegisterTrimTAVUnit() {
  const std::vector<std::string> has = ExtendedCpuFeatures();
  if (std::find(has.begin(), has.end(), "AVX2") == has.end()) return;
  KESTREL_REGISTER_COPIES(Trim_TAV_AVX2_1);
}

}  // namespace kestrel
