// The processes a test started, found through /proc by their parentage: a
// test looks only at what descends from itself, never at every process of
// some name on the machine, where other runs may be going on.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kestrel::testing {

struct ProcessEntry {
  pid_t pid = 0;
  std::vector<std::string> argv;  // empty for a process that has ended
};

// Every process descended from `ancestor` (its children, theirs, and so
// on), in no particular order. Processes whose parent ended are reparented
// to the nearest subreaper: call BecomeSubreaper() first so that those a
// test's children leave behind still descend from the test.
std::vector<ProcessEntry> DescendantsOf(pid_t ancestor);

// Makes this process the subreaper of everything it starts.
void BecomeSubreaper();

// The file name of argv[0], or "".
std::string ProgramName(const ProcessEntry& process);

}  // namespace kestrel::testing
