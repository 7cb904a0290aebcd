// kestrel-candidates: every candidate module, with what runs them (the
// suite, the timing core, the workloads, the drift gauge, the report). The
// workbench runs it in a sandboxed child for each piece of work
// (`--work KIND key=value ...`, the report on descriptor 3) and once at
// start-up for its catalogue (`--catalogue`). `--list` prints the catalogue
// for authors. Whichever way it starts, the sandbox is complete before any
// code of a module runs, its static constructors included.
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
#include "shell/work_request.h"
#include "validation/validation_suite.h"

namespace {

using namespace kestrel;

constexpr char kListSwitch[] = "--list";
constexpr char kUsage[] =
    "usage: kestrel-candidates --list\n"
    "  prints the candidates in catalogue order: name, author, class, copies, alignment digit, fingerprint\n"
    "(--work and --catalogue are the workbench's; with KESTREL_SANDBOX=off, --work runs by hand for a debugger)\n";

// Started by the workbench: the shared block on its descriptor (a memory
// file), the report pipe on 3.
bool from_workbench = false;

bool IsMemoryFile(int fd) { return fcntl(fd, F_GET_SEALS) >= 0; }

// Runs before every initialiser of the program and its libraries: no code
// of a module has run yet.
void EnterSandboxFirst(int argc, char** argv, char** envp) {
  // The C library sets its environment only in its own initialiser, after
  // this one: the sandbox's switch is read from it.
  if (environ == nullptr) environ = envp;
  const bool workbench_switch =
      argc >= 2 && (std::strcmp(argv[1], kWorkSwitch) == 0 || std::strcmp(argv[1], kCatalogueSwitch) == 0);
  from_workbench = workbench_switch && IsMemoryFile(platform::kSharedBlockFd) &&
                   platform::AdoptSharedBlock(platform::kSharedBlockFd);
  // The fault guard tells faults in the libraries from the candidate's own.
  platform::NoteLibraryCode();
  platform::EnterProgramSandbox(from_workbench ? platform::ProgramStart::FromWorkbench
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
  std::fprintf(stderr, "kestrel-candidates: %s\n", why.c_str());
  End(2);
}

// The base of a name: everything before its copy letter.
std::string BaseOf(const std::string& name) { return name.substr(0, name.rfind('_')); }

[[noreturn]] void List() {
  try {
    SortFunctionList();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kestrel-candidates: the catalogue cannot be put in order: %s\n", error.what());
    End(1);
  }
  std::map<std::string, int> copies;
  for (const TFunctionEntry& entry : FunctionList) ++copies[BaseOf(entry.Name)];
  std::printf("Name\tAuthor\tClass\tCopies\tDigit\tFingerprint\n");
  for (const TFunctionEntry& entry : FunctionList) {
    std::printf("%s\t%s\t%s\t%d\t%c\t%s\n", entry.Name.c_str(), ExtractAuthorCode(entry.Name).c_str(),
                ExtractClassTag(entry.Name).c_str(), copies[BaseOf(entry.Name)], EntryDigit(entry),
                entry.Fingerprint.c_str());
  }
  End(0);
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
    // The workloads as the workbench builds them at its start.
    RandomSeed = 0;
    FillSubBench1Strings();
    FillSubBench2Strings();
  }
  RandomSeed = static_cast<uint32_t>(request.Integer(kSeedField, 0, UINT32_MAX));
  RandomDraws = 0;
  AnswerInChild([&] { return DoWork(request, context); }, 3);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == kListSwitch) {
    RegisterAllCandidates();
    List();
  }
  // By hand, a piece of work runs only with the sandbox switched off, for
  // a debugger.
  const bool debugging = !arguments.empty() && arguments[0] == kWorkSwitch && platform::SandboxSwitchedOff();
  if ((!from_workbench && !debugging) || arguments.empty()) {
    std::fputs(kUsage, stderr);
    End(2);
  }
  RegisterAllCandidates();
  if (arguments.size() == 1 && arguments[0] == kCatalogueSwitch) AnswerCatalogue();
  if (arguments[0] == kWorkSwitch) Work(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  std::fputs(kUsage, stderr);
  End(2);
}
