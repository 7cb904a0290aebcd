#include "shell/candidate_child.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "benchmark/random.h"
#include "benchmark/timing.h"
#include "platform/fault_guard.h"
#include "platform/file_io.h"
#include "platform/sandbox.h"
#include "shell/candidate_work.h"
#include "shell/shown_text.h"

namespace kestrel {

namespace {

// The texts of a child that did not report, all in one place.
constexpr const char* kCannotStart = "Cannot start candidate process: ";
constexpr const char* kProcess = "Candidate process ";
// The child's own account of a failed exec: the program it ran (had the
// exec worked) could have written it, so it is given as reported.
constexpr const char* kCannotRun = "Candidate process reported that it could not start the candidates' program: ";
constexpr const char* kNoReport = "Candidate process ended without a report";
constexpr const char* kCutShort = "Candidate process sent a report cut short";
constexpr const char* kMalformed = kMalformedReport;
constexpr const char* kUnusable = "Candidate process sent a report the workbench cannot take: ";
// The child's own account of the call its sandbox refused: the workbench
// cannot check it, so the text says that the candidate reported it.
constexpr const char* kForbiddenCallReported =
    "Candidate process reported a system call that candidates may not make: ";
// The kernel's SIGSYS, where the child's handler could not run (a thread
// start blocks every signal around the call).
constexpr const char* kForbiddenCallKilled =
    "Candidate made a system call that candidates may not make and was killed by signal 31 (SIGSYS)";
constexpr const char* kPipeBroken =
    "Candidate process could not write its report: its report pipe was closed or broken";
constexpr const char* kOutOfMemory =
    "Candidate process reported running out of memory: an allocation was refused at the limit of its size at the start plus ";

// A report is framed by these, so that a child that stops half-way, or
// writes anything else into the pipe, is told from one that reported.
constexpr char kHead[] = "KESTREL-REPORT-1";
constexpr char kTail[] = "END";

// Exit codes of a child whose work could not report (the work catches what
// the candidate raises, so these mean a fault of the harness itself).
constexpr int kWorkRaisedExit = 120;
constexpr int kPipeBrokenExit = 121;
// A fault that may have interrupted a lock ended the child: its notes hold
// the failure it prepared.
constexpr int kFaultEndExit = 122;

// The scores a sub-benchmark can give: a score is the fastest run's time
// scaled; anything negative, not finite or this large is not a measurement.
constexpr double kMaxScore = 1e15;

// What a child leaves in the block shared with the workbench when it ends
// after a fault at once, instead of a report.
struct ChildNotes {
  volatile int32_t out_of_memory;  // an allocation with new was refused
  volatile int32_t faulted;
  int32_t dialog;
  uint32_t dialog_length;
  char caption[32];
  char dialog_text[128 * 1024];
  uint32_t line_length;
  char line[4096];
};

// The child's side of a fault end: the dialog.
FaultDialogWriter fault_dialog = nullptr;
const char* fault_dialog_caption = "";
FaultLineWriter fault_line = nullptr;

// Runs in the fault handler (async-signal-safe): the failure goes into the
// notes, and the child ends without touching the heap.
[[noreturn]] void EndAfterFault(const char* message) {
  auto* notes = static_cast<ChildNotes*>(platform::SharedWithParent());
  if (notes != nullptr) {
    notes->line_length =
        fault_line != nullptr ? static_cast<uint32_t>(fault_line(notes->line, sizeof notes->line, message)) : 0;
    notes->dialog_length =
        fault_dialog != nullptr ? static_cast<uint32_t>(fault_dialog(notes->dialog_text, sizeof notes->dialog_text))
                                : 0;
    notes->dialog = notes->dialog_length > 0 ? 1 : 0;
    std::size_t n = 0;
    for (; fault_dialog_caption[n] != '\0' && n + 1 < sizeof notes->caption; ++n) {
      notes->caption[n] = fault_dialog_caption[n];
    }
    notes->caption[n] = '\0';
    notes->faulted = 1;
  }
  _exit(kFaultEndExit);
}

// The failure the workbench makes of a report it cannot take.
void CheckReport(const CandidateReport& report) {
  if (report.verdict != kVerdictPassed && report.verdict != kVerdictFailed) {
    throw CandidateFailure(std::string(kUnusable) + "unknown verdict");
  }
  for (double score : report.scores) {
    if (!std::isfinite(score) || score < 0 || score > kMaxScore) {
      throw CandidateFailure(std::string(kUnusable) + "score out of range");
    }
  }
  for (const std::vector<int64_t>* runs : {&report.run_times, &report.fastest_ticks}) {
    for (int64_t ticks : *runs) {
      if (ticks < 0) throw CandidateFailure(std::string(kUnusable) + "run time out of range");
    }
  }
}

// The texts of a report as the workbench shows them. The dialog quotes the
// candidate's input, any byte up to its first zero: a blank below 32 among
// them is shown escaped, as every other control byte, and a dialog of any
// length is cut to what fits on a screen.
void ShapeTexts(CandidateReport& report) {
  const std::string_view dialog(report.dialog_text.data(),
                                std::min(report.dialog_text.size(), report.dialog_text.find('\0')));
  report.dialog_text = ShownDialogText(dialog);
  report.dialog_caption = ShownLine(report.dialog_caption, 64);
  report.gauge_error = ShownLine(report.gauge_error);
  report.failure_text = ShownLine(report.failure_text, kMaxShownDialogBytes);
}

// The report of a child that ended after a fault at once, from its notes.
bool ReportFromNotes(const platform::ChildEnd& end, CandidateReport& report) {
  if (end.kind != platform::ChildEnd::Kind::Exited || end.code != kFaultEndExit) return false;
  if (end.shared.size() < sizeof(ChildNotes)) return false;
  ChildNotes notes;
  std::memcpy(static_cast<void*>(&notes), end.shared.data(), sizeof notes);
  if (notes.faulted != 1) return false;
  report.verdict = kVerdictFailed;
  report.dialog = notes.dialog == 1;
  if (report.dialog) {
    report.dialog_text.assign(notes.dialog_text, std::min<std::size_t>(notes.dialog_length, sizeof notes.dialog_text));
    notes.caption[sizeof notes.caption - 1] = '\0';
    report.dialog_caption = notes.caption;
  }
  report.failure_text.assign(notes.line, std::min<std::size_t>(notes.line_length, sizeof notes.line));
  return true;
}

class Writer {
 public:
  void Raw(const void* p, std::size_t n) { bytes_.append(static_cast<const char*>(p), n); }
  template <class T>
  void Number(T value) {
    Raw(&value, sizeof value);
  }
  void Text(const std::string& text) {
    Number(static_cast<uint32_t>(text.size()));
    Raw(text.data(), text.size());
  }
  // A count, then that many counter readings.
  void Ticks(const std::vector<int64_t>& ticks) {
    Number(static_cast<uint32_t>(ticks.size()));
    for (int64_t value : ticks) Number(value);
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool Raw(void* p, std::size_t n) {
    if (bytes_.size() - at_ < n) {
      cut_short_ = true;
      return false;
    }
    std::memcpy(p, bytes_.data() + at_, n);
    at_ += n;
    return true;
  }
  template <class T>
  bool Number(T& value) {
    return Raw(&value, sizeof value);
  }
  bool Text(std::string& text) {
    uint32_t n = 0;
    if (!Number(n)) return false;
    if (bytes_.size() - at_ < n) {
      cut_short_ = true;
      return false;
    }
    text.assign(bytes_, at_, n);
    at_ += n;
    return true;
  }
  // A count of at most `most`, then that many counter readings.
  bool Ticks(std::vector<int64_t>& ticks, uint32_t most) {
    uint32_t count = 0;
    if (!Number(count) || count > most) return false;
    for (uint32_t i = 0; i < count; ++i) {
      int64_t value = 0;
      if (!Number(value)) return false;
      ticks.push_back(value);
    }
    return true;
  }
  // A frame mark: what there is of it must match, else it is no report.
  bool Mark(const char* mark) {
    const std::size_t n = std::strlen(mark);
    const std::size_t have = std::min(n, bytes_.size() - at_);
    if (bytes_.compare(at_, have, mark, have) != 0) return false;
    if (have < n) {
      cut_short_ = true;
      return false;
    }
    at_ += n;
    return true;
  }
  bool cut_short() const { return cut_short_; }
  bool at_end() const { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
  bool cut_short_ = false;
};

// In the child: a refused allocation is noted for the workbench, then
// fails as it would have (std::bad_alloc).
void NoteOutOfMemory() {
  if (auto* notes = static_cast<ChildNotes*>(platform::SharedWithParent())) notes->out_of_memory = 1;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

// How many children a batch may hold, running or ended and waiting for
// their turn, for each one it lets run.
constexpr int kEndedPerRunning = 4;

// The sequence moves on past the stretch a child was given.
void MoveSequenceOn(uint64_t draws) {
  RandomSeed = AdvanceRandomSeed(RandomSeed, draws);
  RandomDraws += draws;
}

}  // namespace

std::string EncodeCandidateReport(const CandidateReport& report) {
  Writer out;
  out.Raw(kHead, sizeof kHead - 1);
  out.Text(report.verdict);
  out.Number(static_cast<uint32_t>(report.scores.size()));
  for (double score : report.scores) out.Number(score);
  out.Number(static_cast<uint8_t>(report.dialog ? 1 : 0));
  out.Text(report.dialog_text);
  out.Text(report.dialog_caption);
  out.Ticks(report.run_times);
  out.Ticks(report.gauge_ticks);
  out.Text(report.gauge_error);
  out.Number(report.gauge_waited);
  out.Number(report.gauge_runs_waited);
  out.Ticks(report.fastest_ticks);
  out.Text(report.failure_text);
  out.Raw(kTail, sizeof kTail - 1);
  return std::move(out.bytes());
}

CandidateReport DecodeCandidateEnd(const platform::ChildEnd& end, const char* step, int last_step) {
  using Kind = platform::ChildEnd::Kind;
  if (end.kind == Kind::StartFailed) throw CandidateStartFailure(kCannotStart + platform::DescribeChildEnd(end));
  CandidateReport report;
  if (ReportFromNotes(end, report)) {
    CheckReport(report);
    ShapeTexts(report);
    return report;
  }
  if (end.kind == Kind::Exited && end.code == platform::kExecFailedExit && end.exec_error > 0 && end.exec_error < 4096) {
    throw CandidateFailure(kCannotRun + std::string(strerror(end.exec_error)));
  }
  const bool noted_call = end.forbidden_call >= 0;
  if (noted_call && end.kind == Kind::Exited && end.code == platform::kForbiddenCallExit) {
    throw CandidateFailure(kForbiddenCallReported + platform::SystemCallName(end.forbidden_call));
  }
  if (end.kind == Kind::Signalled && end.code == SIGSYS) {
    throw CandidateFailure(std::string(kForbiddenCallKilled) +
                           (noted_call ? "; it reported: " + platform::SystemCallName(end.forbidden_call) : ""));
  }
  if (end.kind == Kind::Exited && end.code == kPipeBrokenExit) throw CandidateFailure(kPipeBroken);
  if (end.kind != Kind::Exited || end.code != 0) {
    // The step is the child's own note: one outside the work's steps names
    // nothing that happened.
    const bool known_step = end.progress >= 1 && end.progress <= last_step;
    const std::string where = known_step ? std::string(" in ") + step + " " + std::to_string(end.progress) : "";
    throw CandidateFailure(kProcess + platform::DescribeChildEnd(end, where));
  }
  if (end.output.empty()) throw CandidateFailure(kNoReport);

  Reader in(end.output);
  uint8_t dialog = 0;
  uint32_t score_count = 0;
  bool whole = in.Mark(kHead) && in.Text(report.verdict) && in.Number(score_count) && score_count <= 16;
  for (uint32_t i = 0; whole && i < score_count; ++i) {
    double score = 0;
    whole = in.Number(score);
    report.scores.push_back(score);
  }
  whole = whole && in.Number(dialog) && dialog <= 1 && in.Text(report.dialog_text) &&
          in.Text(report.dialog_caption) && in.Ticks(report.run_times, 1024) &&
          in.Ticks(report.gauge_ticks, 1024);
  whole = whole && in.Text(report.gauge_error) && in.Number(report.gauge_waited) && report.gauge_waited >= 0 &&
          in.Number(report.gauge_runs_waited) && report.gauge_runs_waited <= 2 * NoOfRuns &&
          in.Ticks(report.fastest_ticks, 2) && in.Text(report.failure_text);
  whole = whole && in.Mark(kTail) && in.at_end();
  if (!whole) throw CandidateFailure(in.cut_short() ? kCutShort : kMalformed);
  report.dialog = dialog == 1;
  CheckReport(report);
  ShapeTexts(report);
  // A candidate that failed after its memory ran out is told apart from
  // one that failed a test.
  if (report.verdict == kVerdictFailed && end.shared.size() >= sizeof(ChildNotes)) {
    ChildNotes notes;
    std::memcpy(static_cast<void*>(&notes), end.shared.data(), sizeof notes.out_of_memory);
    if (notes.out_of_memory == 1) {
      throw CandidateFailure(kOutOfMemory + std::to_string(platform::kSandboxAddressMargin >> 20) + " MiB");
    }
  }
  return report;
}

std::vector<std::string> PrintedLines(const platform::ChildEnd& end) {
  std::vector<std::string> lines;
  std::string line;
  const auto flush = [&] {
    lines.push_back(line);
    line.clear();
  };
  const TextEncoding encoding = LocaleEncoding();
  std::size_t at = 0;
  while (at < end.printed.size()) {
    const std::size_t line_end = std::min(end.printed.find('\n', at), end.printed.size());
    line = EscapeControlBytes(std::string_view(end.printed).substr(at, line_end - at), "\t", encoding);
    flush();
    at = line_end + 1;
  }
  if (end.printed_cut) {
    const bool by_lines =
        static_cast<std::size_t>(std::count(end.printed.begin(), end.printed.end(), '\n')) >= platform::kMaxChildPrintedLines;
    lines.push_back(by_lines ? "(output cut after " + std::to_string(platform::kMaxChildPrintedLines) + " lines)"
                             : "(output cut after " + std::to_string(platform::kMaxChildPrinted) + " bytes)");
  }
  return lines;
}

namespace {

void ShowPrinted(const CandidateRunner& runner, const std::string& name, const platform::ChildEnd& end) {
  if (!runner.show_printed) return;
  for (const std::string& line : PrintedLines(end)) runner.show_printed(name, line);
}

// Every child gets the notes block for a fault end.
platform::ChildOptions WithNotes(platform::ChildOptions options) {
  options.shared_size = std::max(options.shared_size, sizeof(ChildNotes));
  return options;
}

}  // namespace

void SetFaultDialog(FaultDialogWriter writer, const char* caption) {
  fault_dialog = writer;
  fault_dialog_caption = caption != nullptr ? caption : "";
}

void SetFaultLine(FaultLineWriter writer) { fault_line = writer; }

void AnswerInChild(const CandidateWork& work, int fd) {
  std::set_new_handler(NoteOutOfMemory);
  platform::EndOnFaultsInLibraries(EndAfterFault);
  std::string bytes;
  try {
    bytes = EncodeCandidateReport(work());
  } catch (...) {
    _exit(kWorkRaisedExit);
  }
  if (platform::WriteAll(fd, bytes.data(), bytes.size()) != 0) _exit(kPipeBrokenExit);
  _exit(0);
}

namespace {

// The child's options for one request: the program, then the request.
platform::ChildOptions ForRequest(const CandidateRunner& runner, WorkRequest& request, uint32_t seed) {
  for (const auto& [key, value] : runner.fields) request.Set(key, value);
  request.Set(kSeedField, static_cast<int64_t>(seed));
  platform::ChildOptions options = WithNotes(runner.options);
  if (runner.program_of && request.Has(kCandidateField)) runner.program_of(request.Text(kCandidateField), options);
  for (const std::string& argument : request.Arguments()) options.exec.push_back(argument);
  return options;
}

}  // namespace

CandidateReport RunCandidate(const CandidateRunner& runner, WorkRequest request, const std::string& name) {
  if (runner.in_process) {
    // The sequence as a child would leave it: one stretch on, whatever the
    // work drew, and whether it returned or raised.
    const uint32_t seed = RandomSeed;
    const uint64_t draws = RandomDraws;
    const auto move_on = [&] {
      RandomSeed = seed;
      RandomDraws = draws;
      MoveSequenceOn(runner.stretch);
    };
    CandidateReport report;
    try {
      report = runner.in_process(request);
    } catch (...) {
      move_on();
      throw;
    }
    move_on();
    ShapeTexts(report);
    return report;
  }
  const platform::ChildEnd end =
      platform::RunInChild([](int) {}, ForRequest(runner, request, RandomSeed), runner.while_waiting);
  ShowPrinted(runner, name, end);
  MoveSequenceOn(runner.stretch);
  return DecodeCandidateEnd(end, runner.step, runner.last_step);
}

CandidateBatch::CandidateBatch(const CandidateRunner& runner, int count, int at_once, uint64_t stretch,
                               std::function<WorkRequest(int k)> request_of, std::function<std::string(int k)> name_of)
    : runner_(runner),
      count_(count),
      at_once_(runner.in_process ? 1 : std::max(at_once, 1)),
      request_of_(std::move(request_of)),
      name_of_(std::move(name_of)),
      base_seed_(RandomSeed),
      children_(static_cast<std::size_t>(std::max(count, 0))) {
  // One at a time, RunCandidate hands out the same stretches.
  runner_.stretch = stretch;
}

CandidateBatch::~CandidateBatch() {
  children_.clear();
  if (at_once_ > 1) {
    const uint64_t handed_out = static_cast<uint64_t>(started_) * runner_.stretch;
    RandomSeed = AdvanceRandomSeed(base_seed_, handed_out);
    RandomDraws += handed_out;
  }
}

bool CandidateBatch::StartNext() {
  const int k = started_++;
  const uint32_t seed = AdvanceRandomSeed(base_seed_, static_cast<uint64_t>(k) * runner_.stretch);
  WorkRequest request = request_of_(k);
  auto child = std::make_unique<platform::ChildProcess>([](int) {}, ForRequest(runner_, request, seed));
  if (child->ended() && child->end().kind == platform::ChildEnd::Kind::StartFailed) {
    --started_;
    const bool others_running = std::any_of(children_.begin(), children_.end(),
                                            [](const auto& other) { return other != nullptr && !other->ended(); });
    if (!others_running) DecodeCandidateEnd(child->end());  // throws CandidateStartFailure
    return false;
  }
  children_[static_cast<std::size_t>(k)] = std::move(child);
  return true;
}

CandidateReport CandidateBatch::Take(int k) {
  const std::string name = name_of_ ? name_of_(k) : std::string();
  if (at_once_ == 1) return RunCandidate(runner_, request_of_(k), name);

  auto running = [this] {
    std::vector<platform::ChildProcess*> list;
    for (const auto& child : children_) {
      if (child != nullptr && !child->ended()) list.push_back(child.get());
    }
    return list;
  };
  // Started and not taken yet, running or ended: what each holds of the
  // workbench's memory (its output, its notes) stays until it is taken, so
  // their number is bounded too.
  auto held = [this] {
    return static_cast<int>(
        std::count_if(children_.begin(), children_.end(), [](const auto& child) { return child != nullptr; }));
  };
  for (;;) {
    // A slow child at the head of the list keeps those after it waiting for
    // their turn once they have ended: more of them may wait than run, so
    // the processors stay busy behind it.
    while (started_ < count_ && static_cast<int>(running().size()) < at_once_ &&
           held() < at_once_ * kEndedPerRunning) {
      if (!StartNext()) break;  // refused: wait below for a child to end, then try again
    }
    platform::ChildProcess* child = children_.at(static_cast<std::size_t>(k)).get();
    if (child == nullptr && k < started_) throw CandidateFailure(kNoReport);  // taken twice, or out of order
    if (child != nullptr && child->ended()) break;
    platform::ChildProcess::WaitForAny(running(), runner_.while_waiting);
  }
  const std::unique_ptr<platform::ChildProcess> child = std::move(children_[static_cast<std::size_t>(k)]);
  ShowPrinted(runner_, name, child->end());
  return DecodeCandidateEnd(child->end(), runner_.step, runner_.last_step);
}

}  // namespace kestrel
