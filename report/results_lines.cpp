// Reading the single lines of a results file: the run line, the system line,
// report lines, the file's tag, and the figures of the processor description.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "report/report_line.h"
#include "report/results_reader.h"

namespace kestrel {

namespace {

constexpr int kFailureScore = 9999;

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  // The size test comes first: without it the subtraction would wrap for a short text and compare
  // would throw.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Scores are seconds × scale of one run; 15 digits are far beyond any, and
// keep the sum of two exact.
constexpr std::size_t kLongestScore = 15;

// Plain decimal digits, as the benchmark line writes its scores; false with
// `reason` saying what is wrong.
bool ReadScore(const std::string& text, long long& value, std::string& reason) {
  // A sign or a blank fails here too, so from_chars below has nothing to stop at and, with at most
  // 15 digits, cannot overflow.
  bool digits = !text.empty();
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (!digits) {
    reason = "the score \"" + text + "\" is not a whole number";
    return false;
  }
  if (text.size() > kLongestScore) {
    reason = "the score " + text + " is larger than any score (at most " + std::to_string(kLongestScore) +
             " digits)";
    return false;
  }
  return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

}  // namespace

// Finds the fixed phrases from left to right and cuts out what lies between them. [D T] Running
// "app" benchmark version 1.0 with compiler settings: "O2". gives date D, time T, executable app,
// kind benchmark, version 1.0 and settings O2.
std::optional<RunLineFields> ParseRunLine(const std::string& line) {
  static const std::string kOpen = "] Running \"";
  static const std::string kSettings = " with compiler settings: \"";
  if (!StartsWith(line, "[") || !EndsWith(line, "\".")) return std::nullopt;
  const std::size_t close = line.find(kOpen);
  if (close == std::string::npos) return std::nullopt;
  RunLineFields fields;
  const std::string stamp = line.substr(1, close - 1);
  const std::size_t blank = stamp.find(' ');
  if (blank == std::string::npos) return std::nullopt;
  fields.date = stamp.substr(0, blank);
  fields.time = stamp.substr(blank + 1);

  const std::size_t name_start = close + kOpen.size();
  std::size_t word_start = std::string::npos;
  // The earlier of the two phrases decides the kind, since the compiler settings further on may
  // contain the other one.
  for (const char* kind : {"validation", "benchmark"}) {
    const std::size_t at = line.find(std::string("\" ") + kind + " version ", name_start);
    if (at != std::string::npos && at < word_start) {
      word_start = at;
      fields.kind = kind;
    }
  }
  if (word_start == std::string::npos) return std::nullopt;
  fields.executable = line.substr(name_start, word_start - name_start);
  const std::size_t version_start = word_start + 2 + fields.kind.size() + std::strlen(" version ");
  const std::size_t settings = line.find(kSettings, version_start);
  if (settings == std::string::npos) return std::nullopt;
  fields.version = line.substr(version_start, settings - version_start);
  const std::size_t settings_start = settings + kSettings.size();
  // In a line that ends in settings: ". one quote is both the opening and the closing one. The
  // length below would then wrap, and the settings would come out as a lone full stop.
  if (settings_start > line.size() - 2) return std::nullopt;
  fields.compiler_settings = line.substr(settings_start, line.size() - 2 - settings_start);
  return fields;
}

// A line OS: "L". CPU :"X, 3000 MHz, 8 / AVX". is cut into L, the processor text "X, 3000 MHz, 8"
// and the features AVX.
std::optional<SystemLineFields> ParseSystemLine(const std::string& line) {
  static const std::string kOs = "OS: \"";
  static const std::string kCpu = "\". CPU :\"";
  static const std::string kFeatures = " / ";
  if (!StartsWith(line, kOs) || !EndsWith(line, "\".")) return std::nullopt;
  const std::size_t cpu = line.find(kCpu, kOs.size());
  if (cpu == std::string::npos || cpu + kCpu.size() > line.size() - 2) return std::nullopt;
  const std::string machine = line.substr(cpu + kCpu.size(), line.size() - 2 - cpu - kCpu.size());
  // The last separator counts, so the processor text may hold " / " itself, but the features may
  // not.
  const std::size_t features = machine.rfind(kFeatures);
  if (features == std::string::npos) return std::nullopt;
  return SystemLineFields{line.substr(kOs.size(), cpu - kOs.size()), machine.substr(0, features),
                          machine.substr(features + kFeatures.size())};
}

// The number of fields picks the kind: 2 an alignment check, 3 a verdict, 5 scores or a failure.
// Each refusal leaves its cause in reason, which ReadScore fills for the scores.
std::optional<ReportLineFields> ParseReportLine(const std::string& line, std::string& reason) {
  // Counted before splitting, so that a line of nothing but tabs costs no
  // field of its own.
  const std::size_t field_count = static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')) + 1;
  if (field_count != 2 && field_count != 3 && field_count != 5) {
    reason = "a report line has 2, 3 or 5 tab-separated fields, this one " + std::to_string(field_count);
    return std::nullopt;
  }
  const std::vector<std::string> fields = SplitFields(line);
  ReportLineFields out;
  out.name = fields[0];
  if (out.name.empty()) {
    reason = "a report line starts with the candidate name, this one with a tab";
    return std::nullopt;
  }
  if (out.name.size() > kLongestCandidateName) {
    reason = "the candidate name is " + std::to_string(out.name.size()) + " bytes long, longer than any (" +
             std::to_string(kLongestCandidateName) + ")";
    return std::nullopt;
  }
  // Tested before the digit, because "Failed" stands in the digit's field and would be refused
  // there.
  if (fields.size() == 5 && fields[1] == "Failed") {
    for (int i = 2; i < 5; ++i) {
      if (fields[i] != std::to_string(kFailureScore)) {
        reason = "a failure line holds 9999 in every score field, this one \"" + fields[i] + "\"";
        return std::nullopt;
      }
    }
    out.kind = ReportLineKind::BenchmarkFailure;
    // The total is the marker too, not the sum 19998, so a failure line has to return before the
    // sum test.
    out.sub_bench1 = out.sub_bench2 = out.total = kFailureScore;
    return out;
  }
  if (fields[1].size() != 1 || !IsHexDigit(fields[1][0])) {
    reason = "the alignment digit \"" + fields[1] + "\" is not one hexadecimal digit";
    return std::nullopt;
  }
  out.digit = fields[1][0];
  if (fields.size() == 2) {
    out.kind = ReportLineKind::AlignCheck;
    return out;
  }
  if (fields.size() == 3) {
    if (fields[2] != "Passed" && fields[2] != "Failed") {
      reason = "a verdict is \"Passed\" or \"Failed\", not \"" + fields[2] + "\"";
      return std::nullopt;
    }
    out.kind = ReportLineKind::Verdict;
    out.passed = fields[2] == "Passed";
    return out;
  }
  long long* const scores[] = {&out.sub_bench1, &out.sub_bench2, &out.total};
  for (int i = 0; i < 3; ++i) {
    if (!ReadScore(fields[2 + i], *scores[i], reason)) return std::nullopt;
  }
  // Scores 120 and 130 pass with a total of 250 and are refused with 251.
  if (out.total != out.sub_bench1 + out.sub_bench2) {
    reason = "the total " + fields[4] + " is not SubBench1 + SubBench2 (" +
             std::to_string(out.sub_bench1 + out.sub_bench2) + ")";
    return std::nullopt;
  }
  out.kind = ReportLineKind::Benchmark;
  return out;
}

std::string ResultsFileTag(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!StartsWith(name, "Trim_") || !EndsWith(name, ".txt")) return std::string();
  for (const char* kind : {"_Validation_", "_Benchmark_"}) {
    // The search starts after the five bytes of "Trim_". A hit right there means that nothing
    // stands between the two, as in Trim__Benchmark_x.txt, which yields no tag.
    const std::size_t at = name.find(kind, 5);
    if (at == std::string::npos || at == 5) continue;
    const std::size_t tag_start = at + std::strlen(kind);
    const std::size_t tag_end = name.size() - 4;
    // Trim_1_Benchmark_.txt has start and end both at 17 and so no tag; Trim_1_Benchmark_a.txt
    // gives "a".
    if (tag_start < tag_end) return name.substr(tag_start, tag_end - tag_start);
  }
  return std::string();
}

namespace {

// Where ", <clock> MHz" starts and ends in a processor description.
bool FindClock(const std::string& cpu, std::size_t& begin, std::size_t& end, std::string& number) {
  // In "X, 3000.5 MHz, 8" the unit is found at 9 and the walk back over digits, points and commas
  // stops at 3, so begin is 1, end 13 and number 3000.5. The last unit counts, so an earlier one
  // in the model name is passed over.
  const std::size_t unit = cpu.rfind(" MHz");
  if (unit == std::string::npos) return false;
  std::size_t start = unit;
  while (start > 0 && (std::isdigit(static_cast<unsigned char>(cpu[start - 1])) ||
                       cpu[start - 1] == '.' || cpu[start - 1] == ',')) {
    --start;
  }
  // The test for start < 2 keeps start - 2 from wrapping. The outputs are set only after this
  // line, so a failure leaves them as they were.
  if (start == unit || start < 2 || cpu.compare(start - 2, 2, ", ") != 0) return false;
  number = cpu.substr(start, unit - start);
  begin = start - 2;
  end = unit + 4;
  return true;
}

}  // namespace

std::optional<double> ClockMegahertz(const std::string& cpu) {
  std::size_t begin = 0, end = 0;
  std::string number;
  if (!FindClock(cpu, begin, end, number)) return std::nullopt;
  // from_chars knows only the point, whatever the locale. A number with two separators, 3,000.5,
  // becomes 3.000.5, is read only up to the second point and is refused below.
  for (char& c : number) {
    if (c == ',') c = '.';
  }
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec != std::errc() || result.ptr != number.data() + number.size()) return std::nullopt;
  return value;
}

std::string CpuWithoutClock(const std::string& cpu) {
  std::size_t begin = 0, end = 0;
  std::string number;
  if (!FindClock(cpu, begin, end, number)) return cpu;
  // "X, 3000.5 MHz, 8" becomes "X, 8".
  return cpu.substr(0, begin) + cpu.substr(end);
}

// MachineIdentity hashes this text when the host has no machine ID, so a change here gives such a
// host another identity. "X, 3000.5 MHz, 8" becomes "X"; without a clock the text comes back
// whole.
std::string CpuWithoutCounts(const std::string& cpu) {
  std::size_t begin = 0, end = 0;
  std::string number;
  if (!FindClock(cpu, begin, end, number)) return cpu;
  // Everything after the clock is the counts.
  return cpu.substr(0, begin);
}

int LogicalProcessors(const std::string& cpu) {
  std::size_t begin = 0, end = 0;
  std::string number;
  if (!FindClock(cpu, begin, end, number)) return 1;
  // The suffix starts with ", <count> ".
  if (cpu.compare(end, 2, ", ") != 0) return 1;
  int count = 0;
  const char* first = cpu.data() + end + 2;
  // Reading stops at the first character that is no digit, so ", 8 threads" gives 8. A zero,
  // negative or too large count gives 1.
  const auto result = std::from_chars(first, cpu.data() + cpu.size(), count);
  return result.ec == std::errc() && result.ptr != first && count > 0 ? count : 1;
}

}  // namespace kestrel
