/*
 * Turns a request typed in a shell into one the workbench could have written, and shows how the
 * work came out. CompletedByHand has WorkbenchRequest build the workbench's own request for the
 * kind; the keys of that request decide what may be given, and its values fill in what was not.
 * The kind, the keys and the presence of a candidate are checked here, while the other values pass
 * on as text, unexamined. ShowByHand is the other end: it prints a finished report and reduces it
 * to an exit code.
 */
#include "shell/work_by_hand.h"

#include <cstdio>
#include <vector>

#include "benchmark/timing.h"
#include "platform/counter.h"
#include "shell/candidate_work.h"
#include "shell/length_profile_work.h"
#include "shell/shown_text.h"

namespace kestrel {

namespace {

// The request of a kind of work as the workbench writes it.
WorkRequest WorkbenchRequest(const std::string& kind, const std::string& candidate) {
  // These three kinds carry no timing settings, so they return before the counter is asked for its
  // frequency.
  if (kind == kValidateWork) return ValidationRequest(candidate, false, 0);
  if (kind == kContractWork) return ContractRequest(candidate, false, 0);
  if (kind == kCheckAllWork) return CheckAllRequest(candidate, false, 0);
  BenchmarkSettings settings;
  settings.sub_bench1_loops = SubBench1NoOfLoops;
  settings.sub_bench2_loops = SubBench2NoOfLoops;
  // Without a readable counter the frequency becomes 1, so the field still holds a definite,
  // non-zero number.
  if (!platform::QueryPerformanceFrequency(settings.counter_frequency)) settings.counter_frequency = 1;
  if (kind == kProfileWork) return ProfileRequest(candidate, settings.counter_frequency);
  if (kind == kBenchmarkWork) return BenchmarkRequest(candidate, settings);
  // Whatever kind was not tested above lands here, kBenchmarkRunWork included; a new kind needs
  // its own test before this line, or it gets a spread run's fields.
  return SpreadRunRequest(candidate, settings, 0);
}

}  // namespace

WorkRequest CompletedByHand(const WorkRequest& given, bool stand_ins) {
  // Has to come first, because WorkbenchRequest takes a kind it does not recognise for a spread
  // run.
  if (FindWorkKind(given.kind) == nullptr) {
    std::string kinds;
    for (const WorkKind& kind : WorkKinds()) kinds += std::string(kinds.empty() ? "" : ", ") + kind.name;
    throw WorkRequestError("unknown kind of work: " + given.kind + " (known: " + kinds + ")");
  }
  WorkRequest request = WorkbenchRequest(given.kind, "");
  // The type is spelled out because a plain 0 converts equally well to int64_t and to bool, which
  // makes the call ambiguous.
  request.Set(kSeedField, int64_t{0});
  std::vector<std::string> optional;
  // A benchmark by hand may be timed in slices, as the workbench's under
  // KESTREL_TIMING=slices.
  if (given.kind == kBenchmarkWork || given.kind == kBenchmarkRunWork) {
    // Optional keys have no default: they are accepted, and reach the completed request only when
    // given.
    for (const char* key : {kSliceLoops1Field, kSliceLoops2Field}) optional.push_back(key);
  }
  if (stand_ins) {
    for (const char* key : {"suite", "counter", "gauge", "index"}) {
      // A key the kind already has is left out, or the error text below would name it twice.
      if (!request.Has(key)) optional.push_back(key);
    }
  }
  // The seed set above means there is at least one field, so the optional keys can be appended
  // with a leading comma.
  std::string keys;
  for (const auto& [key, value] : request.fields) keys += (keys.empty() ? "" : ", ") + key;
  for (const std::string& key : optional) keys += ", " + key;
  for (const auto& [key, value] : given.fields) {
    bool known = request.Has(key);
    for (const std::string& other : optional) known = known || key == other;
    if (!known) throw WorkRequestError("--work " + given.kind + " takes no key " + key + " (it takes " + keys + ")");
  }
  // Has is asked before Text, which would throw its own message for a missing field; an empty
  // "candidate=" is refused as well.
  if (!given.Has(kCandidateField) || given.Text(kCandidateField).empty()) {
    throw WorkRequestError("--work " + given.kind + " needs candidate=NAME");
  }
  WorkRequest completed;
  completed.kind = given.kind;
  // Fields follow the order of the workbench's request, not the order in which they were typed.
  for (const auto& [key, value] : request.fields) completed.Set(key, given.Has(key) ? given.Text(key) : value);
  for (const std::string& key : optional) {
    if (given.Has(key)) completed.Set(key, given.Text(key));
  }
  return completed;
}

int ShowByHand(const std::string& candidate, const CandidateReport& report) {
  const bool passed = report.verdict == kVerdictPassed;
  const char* name = candidate.c_str();
  // A verdict other than Passed is printed as Failed, in step with the exit code below.
  std::fprintf(stderr, "%s: %s\n", name, passed ? kVerdictPassed : kVerdictFailed);
  if (!report.failure_text.empty()) {
    std::fprintf(stderr, "%s: %s\n", name, ShownLine(report.failure_text, kMaxShownDialogBytes).c_str());
  }
  if (report.dialog && !report.dialog_text.empty()) {
    // Every line of the dialog after the first indented, as on the console.
    std::string text = ShownDialogText(report.dialog_text);
    // The search resumes after the five characters just put in: in "a\nb" the newline is at 1, and
    // the next search starts at 6, where the b now stands.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 5)) {
      text.replace(at, 1, "\n    ");
    }
    std::fprintf(stderr, "%s: dialog: %s\n", name, text.c_str());
  }
  for (std::size_t k = 0; k < report.scores.size(); ++k) {
    std::fprintf(stderr, "%s: sub-benchmark %zu: %.0f\n", name, k + 1, report.scores[k]);
  }
  std::fflush(stderr);
  return passed ? 0 : 1;
}

}  // namespace kestrel
