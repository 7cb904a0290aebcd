// kestrel-segment-check [--delete] PROGRAM: run by the build after the link
// of every candidates' program. Fails, naming the program, when it is no
// executable for this machine or has a segment that is writable and
// executable at once; with --delete it also removes the program, so that
// the failed build leaves nothing behind that could be run.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/program_headers.h"

int main(int argc, char** argv) {
  const bool remove_it = argc == 3 && std::strcmp(argv[1], "--delete") == 0;
  if (argc != 2 && !remove_it) {
    std::fputs("usage: kestrel-segment-check [--delete] PROGRAM\n", stderr);
    return 2;
  }
  const char* program = argv[argc - 1];
  const std::string problem = kestrel::platform::ProgramHeaderProblem(program);
  if (problem.empty()) return 0;
  std::fprintf(stderr, "kestrel-segment-check: the candidates' program %s %s, which the build refuses%s\n", program,
               problem.c_str(), remove_it ? ": it is deleted" : "");
  if (remove_it) std::remove(program);
  return 1;
}
