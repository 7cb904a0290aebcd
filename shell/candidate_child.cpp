#include "shell/candidate_child.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "benchmark/random.h"
#include "platform/file_io.h"

namespace kestrel {

namespace {

// The texts of a child that did not report, all in one place.
constexpr const char* kCannotStart = "Cannot start candidate process: ";
constexpr const char* kProcess = "Candidate process ";
constexpr const char* kNoReport = "Candidate process ended without a report";
constexpr const char* kCutShort = "Candidate process sent a report cut short";
constexpr const char* kMalformed = "Candidate process sent a malformed report";

// A report is framed by these, so that a child that stops half-way, or
// writes anything else into the pipe, is told from one that reported.
constexpr char kHead[] = "KESTREL-REPORT-1";
constexpr char kTail[] = "END";

// Exit codes of a child whose work could not report (the work catches what
// the candidate raises, so these mean a fault of the harness itself).
constexpr int kWorkRaisedExit = 120;
constexpr int kPipeBrokenExit = 121;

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

// The work with the draws it made, in whichever process runs it.
CandidateReport Work(const CandidateWork& work) {
  const uint64_t before = RandomDraws;
  CandidateReport report = work();
  report.draws = RandomDraws - before;
  return report;
}

// The child's side: work, report, nothing else.
void ChildBody(const CandidateWork& work, int fd) {
  std::string bytes;
  try {
    bytes = EncodeCandidateReport(Work(work));
  } catch (...) {
    _exit(kWorkRaisedExit);
  }
  if (platform::WriteAll(fd, bytes.data(), bytes.size()) != 0) _exit(kPipeBrokenExit);
}

// The sequence moves on as if the child's draws had been made here.
void MoveSequenceOn(uint64_t draws) {
  RandomSeed = AdvanceRandomSeed(RandomSeed, draws);
  RandomDraws += draws;
}

}  // namespace

std::string EncodeCandidateReport(const CandidateReport& report) {
  Writer out;
  out.Raw(kHead, sizeof kHead - 1);
  out.Text(report.line);
  out.Number(static_cast<uint8_t>(report.dialog ? 1 : 0));
  out.Text(report.dialog_text);
  out.Text(report.dialog_caption);
  out.Number(report.draws);
  out.Number(static_cast<uint32_t>(report.run_times.size()));
  for (int64_t ticks : report.run_times) out.Number(ticks);
  out.Number(static_cast<uint32_t>(report.gauge_ticks.size()));
  for (int64_t ticks : report.gauge_ticks) out.Number(ticks);
  out.Text(report.gauge_error);
  out.Raw(kTail, sizeof kTail - 1);
  return std::move(out.bytes());
}

CandidateReport DecodeCandidateEnd(const platform::ChildEnd& end) {
  using Kind = platform::ChildEnd::Kind;
  if (end.kind == Kind::StartFailed) throw CandidateFailure(kCannotStart + platform::DescribeChildEnd(end));
  if (end.kind != Kind::Exited || end.code != 0) throw CandidateFailure(kProcess + platform::DescribeChildEnd(end));
  if (end.output.empty()) throw CandidateFailure(kNoReport);

  Reader in(end.output);
  CandidateReport report;
  uint8_t dialog = 0;
  uint32_t runs = 0;
  bool whole = in.Mark(kHead) && in.Text(report.line) && in.Number(dialog) && dialog <= 1 &&
               in.Text(report.dialog_text) && in.Text(report.dialog_caption) && in.Number(report.draws) &&
               in.Number(runs);
  for (uint32_t i = 0; whole && i < runs; ++i) {
    int64_t ticks = 0;
    whole = in.Number(ticks);
    report.run_times.push_back(ticks);
  }
  uint32_t readings = 0;
  whole = whole && in.Number(readings);
  for (uint32_t i = 0; whole && i < readings; ++i) {
    int64_t ticks = 0;
    whole = in.Number(ticks);
    report.gauge_ticks.push_back(ticks);
  }
  whole = whole && in.Text(report.gauge_error);
  whole = whole && in.Mark(kTail) && in.at_end();
  if (!whole) throw CandidateFailure(in.cut_short() ? kCutShort : kMalformed);
  report.dialog = dialog == 1;
  return report;
}

CandidateReport RunCandidate(const CandidateRunner& runner, const CandidateWork& work) {
  if (runner.in_process) return Work(work);
  const platform::ChildEnd end = platform::RunInChild([&](int fd) { ChildBody(work, fd); }, runner.options);
  CandidateReport report = DecodeCandidateEnd(end);
  MoveSequenceOn(report.draws);
  return report;
}

CandidateBatch::CandidateBatch(const CandidateRunner& runner, int count, int at_once, uint64_t stretch,
                               std::function<CandidateReport(int k)> work)
    : runner_(runner),
      count_(count),
      at_once_(runner.in_process ? 1 : std::max(at_once, 1)),
      stretch_(stretch),
      work_(std::move(work)),
      base_seed_(RandomSeed),
      children_(static_cast<std::size_t>(std::max(count, 0))) {}

CandidateBatch::~CandidateBatch() {
  children_.clear();
  if (at_once_ > 1) {
    const uint64_t handed_out = static_cast<uint64_t>(started_) * stretch_;
    RandomSeed = AdvanceRandomSeed(base_seed_, handed_out);
    RandomDraws += handed_out;
  }
}

void CandidateBatch::StartNext() {
  const int k = started_++;
  const uint32_t seed = AdvanceRandomSeed(base_seed_, static_cast<uint64_t>(k) * stretch_);
  children_[static_cast<std::size_t>(k)] = std::make_unique<platform::ChildProcess>(
      [this, k, seed](int fd) {
        RandomSeed = seed;
        ChildBody([this, k] { return work_(k); }, fd);
      },
      runner_.options);
}

CandidateReport CandidateBatch::Take(int k) {
  if (at_once_ == 1) return RunCandidate(runner_, [this, k] { return work_(k); });

  auto running = [this] {
    std::vector<platform::ChildProcess*> list;
    for (const auto& child : children_) {
      if (child != nullptr && !child->ended()) list.push_back(child.get());
    }
    return list;
  };
  for (;;) {
    while (started_ < count_ && static_cast<int>(running().size()) < at_once_) StartNext();
    platform::ChildProcess* child = children_.at(static_cast<std::size_t>(k)).get();
    if (child == nullptr) throw CandidateFailure(kNoReport);  // taken twice, or out of order
    if (child->ended()) break;
    platform::ChildProcess::WaitForAny(running());
  }
  const std::unique_ptr<platform::ChildProcess> child = std::move(children_[static_cast<std::size_t>(k)]);
  return DecodeCandidateEnd(child->end());
}

}  // namespace kestrel
