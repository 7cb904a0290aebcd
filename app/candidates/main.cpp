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
#include "benchmark/timing.h"
#include "benchmark/workloads.h"
#include "candidates/registration.h"
#include "catalogue/catalogue.h"
#include "platform/child_process.h"
#include "platform/counter.h"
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
    "       kestrel-candidates --work validate|contract|benchmark candidate=NAME [key=value ...]\n"
    "  runs one candidate by hand and prints its verdict on standard error (exit code 1 when it fails);\n"
    "  with KESTREL_SANDBOX=off at a terminal, without the sandbox, for a debugger\n";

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

// The request of a kind of work as the workbench writes it, for its keys
// and, by hand, the values of those not given.
WorkRequest SampleRequest(const std::string& kind, const std::string& candidate) {
  if (kind == kValidateWork) return ValidationRequest(candidate, false, 0);
  if (kind == kContractWork) return ContractRequest(candidate, false, 0);
  BenchmarkSettings settings;
  settings.sub_bench1_loops = SubBench1NoOfLoops;
  settings.sub_bench2_loops = SubBench2NoOfLoops;
  if (!platform::QueryPerformanceFrequency(settings.counter_frequency)) settings.counter_frequency = 1;
  if (kind == kBenchmarkWork) return BenchmarkRequest(candidate, settings);
  return SpreadRunRequest(candidate, settings, 0);
}

// By hand: every key must be one the kind takes; those not given take the
// values the workbench would give (seed 0, the default loop counts, this
// machine's counter).
WorkRequest CompletedByHand(const WorkRequest& given) {
  WorkRequest request = SampleRequest(given.kind, given.Has(kCandidateField) ? given.Text(kCandidateField) : "");
  request.Set(kSeedField, int64_t{0});
  if (FixtureWorkSeams != nullptr) {
    for (const char* key : {"suite", "counter", "gauge", "index"}) request.Set(key, std::string());
  }
  std::string keys;
  for (const auto& [key, value] : request.fields) keys += (keys.empty() ? "" : ", ") + key;
  for (const auto& [key, value] : given.fields) {
    if (!request.Has(key)) {
      throw WorkRequestError("--work " + given.kind + " takes no key " + key + " (it takes " + keys + ")");
    }
  }
  WorkRequest completed;
  completed.kind = given.kind;
  for (const auto& [key, value] : request.fields) {
    if (given.Has(key)) {
      completed.Set(key, given.Text(key));
    } else if (!value.empty() || key == kCandidateField) {
      completed.Set(key, value);
    }
  }
  return completed;
}

// By hand: the verdict and the failure on standard error, as the workbench
// shows them, and the exit code says which.
[[noreturn]] void AnswerByHand(const std::string& name, const CandidateWork& work) {
  if (debugging) {
    std::fprintf(stderr, "kestrel-candidates: KESTREL_SANDBOX=off: %s runs without the sandbox\n", name.c_str());
  }
  CandidateReport report;
  try {
    report = work();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
    End(1);
  }
  const bool passed = report.verdict == kVerdictPassed;
  std::fprintf(stderr, "%s: %s\n", name.c_str(), passed ? kVerdictPassed : kVerdictFailed);
  if (!report.failure_text.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), report.failure_text.c_str());
  if (report.dialog && !report.dialog_text.empty()) {
    std::fprintf(stderr, "%s: dialog: %s\n", name.c_str(), report.dialog_text.c_str());
  }
  for (std::size_t k = 0; k < report.scores.size(); ++k) {
    std::fprintf(stderr, "%s: sub-benchmark %zu: %.0f\n", name.c_str(), k + 1, report.scores[k]);
  }
  End(passed ? 0 : 1);
}

[[noreturn]] void Work(const std::vector<std::string>& arguments) {
  WorkRequest request;
  WorkContext context;
  try {
    request = WorkRequest::FromArguments(arguments);
    if (FindWorkKind(request.kind) == nullptr) throw WorkRequestError("unknown kind of work: " + request.kind);
    if (!from_workbench) request = CompletedByHand(request);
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
  if (!from_workbench) AnswerByHand(request.Text(kCandidateField), [&] { return DoWork(request, context); });
  AnswerInChild([&] { return DoWork(request, context); }, 3);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() == 1 && arguments[0] == kListSwitch) {
    RegisterAllCandidates();
    List();
  }
  if (arguments.empty() || (!from_workbench && arguments[0] != kWorkSwitch)) {
    std::fputs(kUsage, stderr);
    End(2);
  }
  RegisterAllCandidates();
  if (arguments.size() == 1 && arguments[0] == kCatalogueSwitch) AnswerCatalogue();
  if (arguments[0] == kWorkSwitch) Work(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  std::fputs(kUsage, stderr);
  End(2);
}
