// The eighteen-test validation suite run on CurrentFunction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "candidates/counted_string.h"

namespace kestrel {

struct TTestSet {
  StringVar Input;
  StringVar Expected;
};

// What the suite needs of its surroundings: whether failures open the error
// dialog, and the modal message box (text, caption) that shows it.
struct ValidationHost {
  std::function<bool()> show_error_dialog;
  std::function<void(const std::string& text, const std::string& caption)> message_box;
};

// Fills the seven input/expected pairs, growing the array one entry at a time.
void BuildValidationDataSet(std::vector<TTestSet>& data_set);

// Runs tests 1 to 18 on CurrentFunction, stops at the first that fails.
// An exception that leaves a test leaves the suite too.
bool RunValidationSuite(const std::vector<TTestSet>& data_set, const ValidationHost& host);

// Releases the strings that tests 11, 16 and 17 keep between runs.
void ReleaseValidationStrings();

}  // namespace kestrel
