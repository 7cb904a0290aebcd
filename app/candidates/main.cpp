// A candidates' program: the modules it is built with (its own module's,
// or in kestrel-candidates-modules every module), with what runs them
// (the suite, the timing core, the workloads, the drift gauge, the report).
// The workbench, and kestrel-candidates for a person at a shell, run it in
// a sandboxed child for each piece of work (`--work KIND key=value ...`, the
// report on descriptor 3) and once for its catalogue (`--catalogue`); the
// child entered the sandbox before the exec, and the program tightens it in
// its first initialiser. Started any other way its modules' code has
// already run with the user's rights (the loader runs their IFUNC
// resolvers first), so it does nothing but say how to start it, unless a
// person at a terminal asks for one piece of work without the sandbox, to
// debug a candidate (KESTREL_SANDBOX=off).
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "benchmark/random.h"
#include "benchmark/workloads.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "platform/child_process.h"
#include "platform/fault_guard.h"
#include "platform/file_io.h"
#include "platform/sandbox.h"
#include "shell/candidate_child.h"
#include "shell/candidate_program.h"
#include "shell/candidate_work.h"
#include "shell/work_by_hand.h"
#include "shell/work_request.h"
#include "validation/validation_suite.h"

namespace {

using namespace kestrel;

// The program's own name, for its messages.
const char* ProgramName() { return program_invocation_short_name; }
constexpr char kUsage[] =
    ": this program runs candidates only for kestrel and kestrel-candidates, which\n"
    "sandbox it before it starts:\n"
    "  kestrel-candidates --list                                  lists the candidates\n"
    "  kestrel-candidates --work validate candidate=NAME          runs one (validate, contract or benchmark)\n"
    "To debug a candidate, a person at a terminal may run one piece of work without the sandbox:\n"
    "  KESTREL_SANDBOX=off gdb --args PROGRAM --work validate candidate=NAME\n";

// Started by the workbench: the shared block on its descriptor (a memory
// file), the report pipe on 3.
bool from_workbench = false;

bool IsMemoryFile(int fd) { return fcntl(fd, F_GET_SEALS) >= 0; }

// Started by hand to debug a candidate: KESTREL_SANDBOX=off, by a person
// at a terminal (as a debugger started from one leaves it).
bool debugging = false;

bool DebuggingByHand(char** envp) {
  bool off = false;
  for (char** variable = envp; variable != nullptr && *variable != nullptr; ++variable) {
    off = off || std::strcmp(*variable, "KESTREL_SANDBOX=off") == 0;
  }
  return off && isatty(0) == 1 && isatty(2) == 1;
}

// Runs before every initialiser of the program and its libraries: no code
// of a module has run yet.
void EnterSandboxFirst(int argc, char** argv, char** envp) {
  const bool work = argc >= 2 && std::strcmp(argv[1], kWorkSwitch) == 0;
  const bool workbench_switch = work || (argc >= 2 && std::strcmp(argv[1], kCatalogueSwitch) == 0);
  // From the workbench, the environment is never read: a switch in it
  // must not loosen anything.
  from_workbench = workbench_switch && IsMemoryFile(platform::kSharedBlockFd) &&
                   platform::AdoptSharedBlock(platform::kSharedBlockFd);
  debugging = !from_workbench && work && DebuggingByHand(envp);
  // The fault guard tells faults in the libraries from the candidate's own.
  platform::NoteLibraryCode();
  platform::EnterProgramSandbox(from_workbench ? platform::ProgramStart::FromWorkbench
                                : debugging    ? platform::ProgramStart::Debugging
                                               : platform::ProgramStart::ByHand);
}

__attribute__((section(".preinit_array"), used)) void (*const enter_sandbox_first)(int, char**, char**) =
    EnterSandboxFirst;

[[noreturn]] void End(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

[[noreturn]] void Refuse(const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", ProgramName(), why.c_str());
  End(2);
}

[[noreturn]] void AnswerCatalogue() {
  const std::string bytes = EncodeCatalogue(FunctionList);
  End(platform::WriteAll(3, bytes.data(), bytes.size()) == 0 ? 0 : 1);
}

[[noreturn]] void Work(const std::vector<std::string>& arguments) {
  WorkRequest request;
  WorkContext context;
  try {
    request = WorkRequest::FromArguments(arguments);
    if (FindWorkKind(request.kind) == nullptr) throw WorkRequestError("unknown kind of work: " + request.kind);
    if (!from_workbench) request = CompletedByHand(request, FixtureWorkSeams != nullptr);
    const std::string& name = request.Text(kCandidateField);
    for (const TFunctionEntry& entry : FunctionList) {
      if (entry.Name == name) context.candidate = entry.Func;
    }
    if (context.candidate == nullptr) throw WorkRequestError("no candidate is named " + name);
    if (request.Has("suite") || request.Has("counter") || request.Has("gauge")) {
      if (FixtureWorkSeams == nullptr || !FixtureWorkSeams(request, context.seams)) {
        throw WorkRequestError("this program offers no such stand-in");
      }
    }
    request.Integer(kSeedField, 0, UINT32_MAX);
  } catch (const std::exception& error) {
    Refuse(error.what());
  }
  static std::vector<TTestSet> data_set;
  BuildValidationDataSet(data_set);
  context.validation_data = &data_set;
  if (FindWorkKind(request.kind)->needs_workloads) {
    // The workloads as the workbench builds them at its start; under slice
    // timing in a region of their own, at the same addresses within their
    // pages for every candidate in every child.
    RandomSeed = 0;
    if (request.Has(kSliceLoops1Field)) {
      FillWorkloadsInPlace();
    } else {
      FillSubBench1Strings();
      FillSubBench2Strings();
    }
  }
  RandomSeed = static_cast<uint32_t>(request.Integer(kSeedField, 0, UINT32_MAX));
  RandomDraws = 0;
  if (!from_workbench) {
    const std::string& name = request.Text(kCandidateField);
    std::fprintf(stderr, "%s: KESTREL_SANDBOX=off: %s runs without the sandbox\n", ProgramName(), name.c_str());
    CandidateReport report;
    try {
      report = DoWork(request, context);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
      End(1);
    }
    End(ShowByHand(name, report));
  }
  AnswerInChild([&] { return DoWork(request, context); }, 3);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!from_workbench && !debugging) {
    std::fprintf(stderr, "%s%s", ProgramName(), kUsage);
    End(2);
  }
  RegisterAllCandidates();
  if (from_workbench && arguments.size() == 1 && arguments[0] == kCatalogueSwitch) AnswerCatalogue();
  if (!arguments.empty() && arguments[0] == kWorkSwitch) {
    Work(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  }
  std::fprintf(stderr, "%s%s", ProgramName(), kUsage);
  End(2);
}
