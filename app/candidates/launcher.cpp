// kestrel-candidates: the candidates by hand, for authors at a shell. It
// holds no module: it runs the modules' programs of the manifest beside it
// (or the one program KESTREL_CANDIDATES_PROGRAM names) in children
// sandboxed as the workbench sandboxes them, before any code of a module
// runs.
//   --list                        the catalogue, one candidate a line
//   --work KIND candidate=NAME    one piece of work, its verdict on standard
//                                 error, exit code 1 when it fails
// With KESTREL_SANDBOX=off, a person at a terminal runs the piece of work
// in the program itself, without the sandbox, to debug it (a debugger
// follows the exec).
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/child_process.h"
#include "platform/file_io.h"
#include "shell/candidate_child.h"
#include "shell/candidate_program.h"
#include "shell/candidate_work.h"
#include "shell/module_programs.h"
#include "shell/work_by_hand.h"
#include "shell/work_request.h"

namespace {

using namespace kestrel;

constexpr char kListSwitch[] = "--list";
constexpr char kUsage[] =
    "usage: kestrel-candidates --list\n"
    "         prints the candidates in catalogue order: name, author, class, copies, alignment digit, fingerprint\n"
    "       kestrel-candidates --work validate|contract|check-all|benchmark candidate=NAME [key=value ...]\n"
    "         runs one candidate and prints its verdict on standard error (exit code 1 when it fails)\n"
    "Both run the candidates' program sandboxed, as kestrel does. With KESTREL_SANDBOX=off, a person at a\n"
    "terminal runs --work without the sandbox, to debug a candidate.\n";

// The base of a name: everything before its copy letter.
std::string BaseOf(const std::string& name) { return name.substr(0, name.rfind('_')); }

void ShowPrinted(const std::string& line) { std::fprintf(stderr, "%s: %s\n", kCandidatesProgramName, line.c_str()); }

// The catalogue as the workbench makes it, in FunctionList, each entry with
// its program; what was left out is named on standard error. False, after
// saying why, when there is none.
bool LoadTheCatalogue() {
  try {
    const std::string program = CandidatesProgramPath();
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string folder = platform::FolderOf(length > 0 ? std::string(self, static_cast<std::size_t>(length)) : "");
    ModulesCatalogue catalogue = LoadWorkbenchCatalogue(program, folder, ShowPrinted);
    // By hand, each entry names the program it runs in, the one program too.
    if (!program.empty()) {
      for (TFunctionEntry& entry : catalogue.entries) entry.Program = program;
    }
    FunctionList = std::move(catalogue.entries);
    for (const std::string& text : catalogue.left_out) std::fprintf(stderr, "kestrel-candidates: %s\n", text.c_str());
    SortFunctionList();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kestrel-candidates: %s\n", error.what());
    return false;
  }
  return true;
}

int List() {
  if (!LoadTheCatalogue()) return 1;
  std::map<std::string, int> copies;
  for (const TFunctionEntry& entry : FunctionList) ++copies[BaseOf(entry.Name)];
  std::printf("Name\tAuthor\tClass\tCopies\tDigit\tFingerprint\n");
  for (const TFunctionEntry& entry : FunctionList) {
    std::printf("%s\t%s\t%s\t%d\t%c\t%s\n", entry.Name.c_str(), ExtractAuthorCode(entry.Name).c_str(),
                ExtractClassTag(entry.Name).c_str(), copies[BaseOf(entry.Name)], EntryDigit(entry),
                entry.Fingerprint.c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

bool DebuggingAtATerminal() {
  const char* value = std::getenv("KESTREL_SANDBOX");
  return value != nullptr && std::strcmp(value, "off") == 0 && isatty(0) == 1 && isatty(2) == 1;
}

// The program of the candidate of that name: the one program named, or
// that of its entry in the catalogue; empty, after saying why, when there
// is none.
std::string ProgramOf(const std::string& name) {
  if (std::string program = CandidatesProgramPath(); !program.empty()) return program;
  if (!LoadTheCatalogue()) return "";
  for (const TFunctionEntry& entry : FunctionList) {
    if (entry.Name == name) return entry.Program;
  }
  std::fprintf(stderr, "kestrel-candidates: no candidate is named %s\n", name.c_str());
  return "";
}

int Work(const std::vector<std::string>& arguments) {
  WorkRequest request;
  try {
    request = CompletedByHand(WorkRequest::FromArguments(arguments));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kestrel-candidates: %s\n", error.what());
    return 2;
  }
  const std::string name = request.Text(kCandidateField);
  const std::string program = ProgramOf(name);
  if (program.empty()) return 2;
  CandidateRunner runner;
  runner.options = ProgramChildOptions(program);
  const bool benchmark = FindWorkKind(request.kind)->needs_workloads;
  runner.options.cpu_limit = benchmark ? kBenchmarkChildCpuLimit : kValidationChildCpuLimit;
  runner.options.block_limit = benchmark ? kBenchmarkChildBlockLimit : kValidationChildBlockLimit;
  runner.options.time_limit = benchmark ? kBenchmarkChildWallClockLimit : kValidationChildWallClockLimit;
  runner.options.priority = benchmark ? platform::ThreadPriority::Highest : platform::ThreadPriority::Normal;
  runner.show_printed = [](const std::string& candidate, const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", candidate.c_str(), line.c_str());
  };
  try {
    return ShowByHand(name, RunCandidate(runner, request, name));
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), failure.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  platform::PrepareProcessForChildren();
  if (arguments.size() == 1 && arguments[0] == kListSwitch) return List();
  if (arguments.empty() || arguments[0] != kWorkSwitch) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (DebuggingAtATerminal()) {
    std::string program;
    try {
      const WorkRequest request = WorkRequest::FromArguments(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
      if (request.Has(kCandidateField)) program = ProgramOf(request.Text(kCandidateField));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "kestrel-candidates: %s\n", error.what());
      return 2;
    }
    if (program.empty()) return 2;
    // The program itself, which takes the work by hand at a terminal.
    std::vector<char*> exec_argv{const_cast<char*>(program.c_str())};
    for (int i = 1; i < argc; ++i) exec_argv.push_back(argv[i]);
    exec_argv.push_back(nullptr);
    execv(program.c_str(), exec_argv.data());
    std::fprintf(stderr, "kestrel-candidates: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
  }
  return Work(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
}
