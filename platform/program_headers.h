// The program headers of an executable file: whether it is one this build
// can run, and whether any of its segments would map memory that is
// writable and executable at once.
#pragma once

#include <string>

namespace kestrel::platform {

// Empty when the file at `path` is an ELF executable for this machine
// (64 bits, this byte order and processor) whose loadable segments and
// stack are never writable and executable at once; otherwise why not, as a
// phrase that follows the file's name ("is no ELF executable", "has a
// segment that is writable and executable (segment 3)").
std::string ProgramHeaderProblem(const std::string& path);

}  // namespace kestrel::platform
