#pragma once

#include "candidates/trim_contract.h"

namespace kestrel {

// Front scan, back scan, substring copy, with 1-based positions. Never shares:
// an input with nothing to trim still comes back as a fresh copy.
KESTREL_TRIM_BODY ReferenceTrimSteps(CountedString s, CountedString* result) {
  int32_t last = StringLength(s);
  int32_t first = 1;
  while (first <= last && IsBlank(s[first - 1])) ++first;
  if (first > last) {
    StringClear(result);
    return;
  }
  // No lower bound needed: character `first` is significant.
  while (IsBlank(s[last - 1])) --last;
  StringCopy(s, first, last - first + 1, result);
}

}  // namespace kestrel
