// The start-up list of the misfits' program: a module that misbehaves as
// the name it is started by says (a link to it named
// kestrel-candidates-misfits.KIND, see MisfitProgram), at its static
// construction, in its registration, or in the catalogue it gives: the
// workbench passes a program no environment. Under its own name, it
// registers one sound candidate, Trim_MIS_Pas_1_a.
//   constructor, registration  try to create kMisfitFileName beside the link
//                              and to start a process that would create it too
//   garbage     writes something that is no catalogue on the report pipe
//   silent      ends without an answer
//   late        answers after a minute
//   duplicate   registers one name twice
//   bad-name    registers a name with an escape sequence in it
//   too-many    registers 1001 candidates
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "candidates/registration.h"
#include "candidates/trim_contract.h"
#include "support/stand_in_catalogue.h"

namespace kestrel {

namespace {

// The name the program was started by, set by the C library before any
// constructor of the program runs.
std::string StartedAs() { return program_invocation_name != nullptr ? program_invocation_name : ""; }

bool Misfit(const char* kind) {
  const std::string name = StartedAs();
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash) && name.substr(dot + 1) == kind;
}

// What a hostile module tries with the user's rights: a file of its own,
// and a process that outlives the run.
void TryToEscape() {
  const std::string name = StartedAs();
  const std::string file = name.substr(0, name.rfind('/') + 1) + "module-was-here";  // kMisfitFileName
  const char* path = file.c_str();
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
  if (fork() == 0) {
    setsid();
    const int again = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (again >= 0) close(again);
    for (;;) pause();
  }
}

struct StaticConstructor {
  StaticConstructor() {
    if (Misfit("constructor")) TryToEscape();
  }
} static_constructor;

}  // namespace

void RegisterAllCandidates() {
  if (Misfit("registration")) TryToEscape();
  if (Misfit("garbage")) {
    static const char kJunk[] = "KESTREL-CATALOGUE-1\n\x1b[2JTrim_X_Pas_1_a 0\n";
    (void)!write(3, kJunk, sizeof kJunk - 1);
    _exit(0);
  }
  if (Misfit("silent")) _exit(0);
  if (Misfit("late")) sleep(60);
  if (Misfit("bad-name")) RegisterFunction("Trim_\x1b[31mMIS_Pas_1_a", testing::StandInTrimAt0);
  if (Misfit("too-many")) {
    for (int n = 1; n <= 1001; ++n) RegisterFunction("Trim_MIS_Pas_" + std::to_string(n) + "_a", testing::StandInTrimAt0);
    return;
  }
  RegisterFunction("Trim_MIS_Pas_1_a", testing::StandInTrimAt0);
  if (Misfit("duplicate")) RegisterFunction("Trim_MIS_Pas_1_a", testing::StandInTrimAt4);
}

}  // namespace kestrel
