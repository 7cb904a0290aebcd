// A template for a portable candidate module: one candidate, "Trim_TPL_Pas_1",
// in its four copies. To start a module of your own, copy this file to
// candidates/trim_<author>_unit.cpp and replace TPL and tpl by your author
// code (letters and digits) throughout; the build finds the file, compiles it
// with the candidates' options and calls its registration function at
// start-up, after the shipped modules.
//
// The contract every candidate keeps (the validation suite checks it all):
// - Blank bytes are those of unsigned value 32 or less: the space, every
//   control character and the zero byte; 33 to 255 are significant. The
//   result is the input from its first to its last significant byte; blanks
//   between them stay.
// - Take the length from the length field (LengthOf, StringLength), never
//   from the terminator: zero bytes inside the characters are ordinary
//   blanks. A null input, a length of 0 or only blanks give the empty result,
//   which is the null handle, never a string of length 0.
// - Never write into the input. Input and result are never the same
//   variable: the caller holds the input, and the result variable is its
//   own. The result variable may hold anything on entry (null, its own
//   earlier result, a literal, a share of the input): store the result
//   through a string operation (StringClear, StringAssign, StringFromChars,
//   StringCopy, StringSetLength), which releases the old value, and never
//   overwrite the handle without one: the old block would leak.
// - When nothing is to be trimmed you may share the input (StringAssign adds
//   a reference; a literal, count -1, is copied instead) or store a fresh
//   copy: callers compare contents only.
// - Reads: the header (count and length, the 8 bytes in front of the
//   handle), the characters, and behind the last character at most to the
//   end of the string's storage: the zero byte and the padding up to a
//   multiple of 4 bytes from the first character (StorageBytes in
//   counted_string.h), one to four bytes behind the last character, the
//   zero byte included; a step of four bytes at once that starts at a
//   character runs three bytes past the last one at most. Nothing before
//   the header, nothing past the storage: the contract check
//   (KESTREL_CHECK=contract kestrel -V) places every string of up to 130
//   characters right after and right before inaccessible pages at exactly
//   these bounds. Tests 13 and 18 of the suite lay strings out by hand with
//   no storage at all behind the last character, so there a read past the
//   last character faults.
// - Raise nothing of your own; keep no state between calls.
//
// Where the time goes (docs/candidates.md, "Where the time goes", has the figures):
// finding the two ends is quick; what costs is the allocator. The benchmark
// hands every call the result variable that holds the call's own earlier
// result, alone (count 1). Resizing that block in place (StringSetLength
// keeps the block when the storage size stays the same) and moving the
// characters into it (MoveBytes) makes no allocation at all; a fresh copy
// (StringFromChars) allocates one block and frees the old one on every call,
// and sharing the input frees the old one and leaves the next call to
// allocate again.
#include "candidates/trim_contract.h"

namespace kestrel {
namespace {

// The body is written once and inlined into each copy (KESTREL_TRIM_BODY).
// Here: a pointer from each end, then the characters between them into the
// result's own block when the result variable holds it alone, or else a
// share of the input (nothing to trim) or a copy.
KESTREL_TRIM_BODY TrimTPLPas1(CountedString s, CountedString* result) {
  const int32_t length = LengthOf(s);  // the length field; 0 for null
  if (length <= 0) {
    StringClear(result);
    return;
  }
  const char* first = s;
  const char* end = s + length;
  while (first < end && IsBlank(*first)) ++first;
  if (first == end) {
    StringClear(result);  // all blank
    return;
  }
  // No lower bound needed: the byte at `first` is significant.
  while (IsBlank(end[-1])) --end;
  const auto n = static_cast<int32_t>(end - first);
  // The fast path: the variable holds its own earlier result and nobody else
  // does (count 1; a literal reads -1, a share of the input 2 or more).
  // StringSetLength resizes that block in place, MoveBytes moves the
  // characters in; first points into the input, never into that block.
  if (*result != s && RefCount(*result) == 1) {
    StringSetLength(result, n);
    MoveBytes(first, *result, n);
    return;
  }
  if (n == length) {
    StringAssign(result, s);  // nothing to trim: share the input
  } else {
    StringFromChars(result, first, n);
  }
}

}  // namespace
}  // namespace kestrel

// The four copies, byte-identical, at entry offsets 0, 4, 8 and 12 modulo 16:
// KESTREL_TRIM_COPY(name, offset, body) defines the C function `name` (a
// TrimFunction) whose entry address is `offset` modulo 16. Any assignment of
// the four offsets to the letters _a to _d will do; the alignment check wants
// each offset once. The names follow the grammar
// routine_author_class_version_letter: "Trim", the author code, the class tag
// (Pas for portable code; IA32, MMX, SSE, SSE2 or SSE3 for code that needs
// that instruction set), the version number and the copy letter.
KESTREL_TRIM_COPY(Trim_TPL_Pas_1_a, 0, kestrel::TrimTPLPas1)
KESTREL_TRIM_COPY(Trim_TPL_Pas_1_b, 4, kestrel::TrimTPLPas1)
KESTREL_TRIM_COPY(Trim_TPL_Pas_1_c, 8, kestrel::TrimTPLPas1)
KESTREL_TRIM_COPY(Trim_TPL_Pas_1_d, 12, kestrel::TrimTPLPas1)

namespace kestrel {

// The registration function: its name is RegisterTrim, the author code in
// upper case, then Unit, in namespace kestrel. The build calls it once at
// start-up and stops with a message if the module does not define it.
// KESTREL_REGISTER_COPIES registers the copies _a to _d in this order; a
// module with more candidates registers them one after the other here.
void RegisterTrimTPLUnit() {
  KESTREL_REGISTER_COPIES(Trim_TPL_Pas_1);
}

}  // namespace kestrel
