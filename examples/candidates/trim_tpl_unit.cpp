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
// - Never write into the input. The result variable may hold anything on
//   entry (null, an earlier result, a literal, a share of the input): store
//   the result through a string operation (StringClear, StringAssign,
//   StringFromChars, StringCopy, StringSetLength), which releases the old
//   value.
// - When nothing is to be trimmed you may share the input (StringAssign adds
//   a reference; a literal, count -1, is copied instead) or store a fresh
//   copy: callers compare contents only.
// - Read only the length field and the characters. The validation suite puts
//   strings right before and right after inaccessible pages, so a read past
//   the last character or before the header faults and fails the candidate.
// - Raise nothing of your own; keep no state between calls.
#include "candidates/trim_contract.h"

namespace kestrel {
namespace {

// The body is written once and inlined into each copy (KESTREL_TRIM_BODY).
// Here: a pointer from each end, then a share when both ends were
// significant, or a copy of the characters between the pointers.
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
  if (end - first == length) {
    StringAssign(result, s);  // nothing to trim: share the input
  } else {
    StringFromChars(result, first, static_cast<int32_t>(end - first));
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
