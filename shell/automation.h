// Command-line automation: the switches that delete the results files and
// run Validate All or Benchmark All unattended.
#pragma once

#include <string>
#include <vector>

namespace kestrel {

// True when some argument is a hyphen or a slash followed by exactly the
// switch letter, in either case: -b, /B and /b match 'B'; -bench, --b and B
// match nothing. Arguments are searched in order, one switch at a time.
bool FindCmdLineSwitch(const std::vector<std::string>& arguments, char letter);

// True when the arguments hold one of the switches C, B or V, the ones that
// do something without a window.
bool HasAutomationSwitch(const std::vector<std::string>& arguments);

}  // namespace kestrel
