/*
 * Asks a candidates' program for its catalogue, checks the answer line by line, and prepares the
 * child options with which that program is run. LoadCatalogue builds the request, runs it in a
 * child and passes the child's end to CatalogueOfEnd, which hands the output of a clean exit to
 * DecodeCatalogue. A fault in the program or in the answer's frame throws CatalogueError through
 * Refuse, while a fault in one entry's fields only drops that entry and records a line in
 * left_out. ProgramsOfCatalogue then maps the accepted entries back to their programs for later
 * children.
 */
#include "shell/candidate_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "platform/file_io.h"
#include "platform/program_headers.h"
#include "platform/sandbox.h"
#include "report/report_line.h"
#include "shell/candidate_child.h"

namespace kestrel {

namespace {

// Head and tail frame the answer, so that one cut short is told from a whole one.
constexpr char kHead[] = "KESTREL-CATALOGUE-1\n";
constexpr char kTail[] = "END\n";

// A text of the program's, for a message: control bytes and bytes outside
// ASCII as \xNN, and at most 80 bytes of it.
std::string Shown(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  // The cap counts bytes read, not characters written: 80 control bytes give 320 characters, then
  // the dots.
  for (std::size_t i = 0; i < text.size() && i < 80; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte >= 0x7F) {
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 0xF];
    } else {
      shown += text[i];
    }
  }
  if (text.size() > 80) shown += "...";
  return shown;
}

[[noreturn]] void Refuse(const std::string& program, const std::string& fault) {
  throw CatalogueError("the candidates' program " + program + " " + fault);
}

// Takes lowercase hex digits only, at most 64; an empty text passes.
bool IsFingerprint(const std::string& text) {
  if (text.size() > 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// A variable that is unset and one that is empty give the same result, an empty path.
std::string CandidatesProgramPath() {
  if (const char* path = std::getenv(kCandidatesProgramVariable); path != nullptr && path[0] != '\0') return path;
  return "";
}

platform::ChildOptions ProgramChildOptions(const std::string& program) {
  platform::ChildOptions options;
  options.exec = {program};
  // The sandbox is prepared here, in the calling process, and kept by value in the closure, so the
  // child only has to enter it.
  options.before_work = [sandbox = platform::PrepareExecSandbox(program)] {
    platform::EnterSandboxBeforeExec(sandbox);
  };
  return options;
}

// Fields are written unescaped, so a name or fingerprint must hold no tab or newline, or
// DecodeCatalogue would split the line wrongly.
std::string EncodeCatalogue(const std::vector<TFunctionEntry>& entries) {
  std::string bytes = kHead;
  for (const TFunctionEntry& entry : entries) {
    bytes += entry.Name + '\t' + EntryDigit(entry) + '\t' + entry.Fingerprint + '\n';
  }
  return bytes + kTail;
}

ProgramCatalogue DecodeCatalogue(const std::string& program, const std::string& bytes) {
  const std::string head = kHead;
  const std::string tail = kTail;
  // The size test keeps head and tail from overlapping: 20 and 4 bytes make 24 the shortest
  // answer, which is a catalogue without entries.
  if (bytes.compare(0, head.size(), head) != 0 || bytes.size() < head.size() + tail.size() ||
      bytes.compare(bytes.size() - tail.size(), tail.size(), tail) != 0) {
    Refuse(program, "answered the catalogue request with something that is no catalogue");
  }
  ProgramCatalogue catalogue;
  const auto leave_out = [&](const std::string& fault) {
    catalogue.left_out.push_back("the candidates' program " + program + " " + fault + ", which is left out");
  };
  std::set<std::string> names;
  std::size_t at = head.size();
  const std::size_t end = bytes.size() - tail.size();
  std::size_t listed = 0;
  while (at < end) {
    const std::size_t line_end = bytes.find('\n', at);
    // A newline found at or past end belongs to the tail, so the last entry lacks its own.
    if (line_end == std::string::npos || line_end >= end) {
      Refuse(program, "answered the catalogue request with something that is no catalogue");
    }
    const std::vector<std::string> fields = SplitFields(bytes.substr(at, line_end - at));
    at = line_end + 1;
    // Counted before the entry checks, so lines that are left out use up the limit too, which also
    // bounds left_out.
    if (++listed > kMaxCatalogueEntries) {
      Refuse(program, "lists more than " + std::to_string(kMaxCatalogueEntries) + " candidates");
    }
    if (fields.size() != 3) Refuse(program, "answered the catalogue request with something that is no catalogue");
    const std::string& name = fields[0];
    if (!FollowsNameGrammar(name)) {
      leave_out("lists a candidate whose name breaks the grammar Trim_author_class_version_letter: \"" +
                Shown(name) + "\"");
      continue;
    }
    const std::string& digit = fields[1];
    // strchr also matches the terminating null of its string, so a null byte sent as the digit has
    // to be turned away separately.
    if (digit.size() != 1 || std::strchr("0123456789ABCDEF", digit[0]) == nullptr || digit[0] == '\0') {
      leave_out("gives " + name + " an alignment digit that is none: \"" + Shown(digit) + "\"");
      continue;
    }
    if (!IsFingerprint(fields[2])) {
      leave_out("gives " + name + " a fingerprint that is none: \"" + Shown(fields[2]) + "\"");
      continue;
    }
    // The name is recorded only after the other checks: a line dropped for a bad digit does not
    // block a later, good line of the same name.
    if (!names.insert(name).second) {
      leave_out("lists the candidate " + name + " twice: the second");
      continue;
    }
    TFunctionEntry entry;
    entry.Name = name;
    entry.Digit = digit[0];
    entry.Fingerprint = fields[2];
    catalogue.entries.push_back(std::move(entry));
  }
  return catalogue;
}

platform::ChildOptions CatalogueRequest(const std::string& program, std::chrono::milliseconds time_limit) {
  struct stat status {};
  if (stat(program.c_str(), &status) != 0) {
    Refuse(program, std::string("cannot be found (") + std::strerror(errno) + ")");
  }
  if (!S_ISREG(status.st_mode) || access(program.c_str(), X_OK) != 0) Refuse(program, "is not an executable file");
  if (const std::string problem = platform::ProgramHeaderProblem(program); !problem.empty()) Refuse(program, problem);

  platform::ChildOptions options = ProgramChildOptions(program);
  options.exec.push_back(kCatalogueSwitch);
  options.time_limit = time_limit;
  options.cpu_limit = kValidationChildCpuLimit;
  // Rounded up so that the block limit is never shorter than the time limit: 1500 ms gives 2 s.
  options.block_limit = std::chrono::ceil<std::chrono::seconds>(time_limit);
  options.priority = platform::ThreadPriority::Normal;
  options.shared_size = 4096;
  return options;
}

ProgramCatalogue CatalogueOfEnd(const std::string& program, const platform::ChildEnd& end,
                                const std::function<void(const std::string& line)>& show_printed,
                                std::chrono::milliseconds time_limit) {
  // Comes before the switch because Refuse throws, and the printed lines may explain the failure.
  if (show_printed) {
    for (const std::string& line : PrintedLines(end)) show_printed(line);
  }
  using Kind = platform::ChildEnd::Kind;
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(time_limit).count();
  switch (end.kind) {
    case Kind::StartFailed:
      Refuse(program, "cannot be started: " + platform::DescribeChildEnd(end));
    case Kind::TimedOut:
    case Kind::Blocked:
    case Kind::Stopped:
      Refuse(program, "did not answer the catalogue request within " + std::to_string(seconds) +
                          (seconds == 1 ? " second" : " seconds"));
    case Kind::Exited:
      // The exit code alone proves nothing, as a program may exit with the same number; without a
      // usable errno the general message below is given.
      if (end.code == platform::kExecFailedExit && end.exec_error > 0 && end.exec_error < 4096) {
        Refuse(program, std::string("cannot be started, its child reported: ") + std::strerror(end.exec_error));
      }
      // Zero is accepted as a call number; only a negative value means that none was recorded.
      if (end.code == platform::kForbiddenCallExit && end.forbidden_call >= 0) {
        Refuse(program, "made a system call that candidates may not make while it listed its catalogue: " +
                            platform::SystemCallName(end.forbidden_call));
      }
      if (end.code == 0) break;
      [[fallthrough]];
    default:
      Refuse(program, "did not answer the catalogue request: it " + platform::DescribeChildEnd(end));
  }
  // Caught here for a clearer message; DecodeCatalogue would call an empty answer no catalogue.
  if (end.output.empty()) Refuse(program, "did not answer the catalogue request: it sent nothing");
  return DecodeCatalogue(program, end.output);
}

ProgramCatalogue LoadCatalogue(const std::string& program,
                               const std::function<void(const std::string& line)>& show_printed,
                               std::chrono::milliseconds time_limit) {
  const platform::ChildEnd end = platform::RunInChild([](int) {}, CatalogueRequest(program, time_limit));
  return CatalogueOfEnd(program, end, show_printed, time_limit);
}

// The returned function shares ownership of both maps, so it and its copies outlive this call and
// the entries passed in.
std::function<void(const std::string& candidate, platform::ChildOptions& options)> ProgramsOfCatalogue(
    const std::vector<TFunctionEntry>& entries) {
  // Prepared once per program, not per child: the sandbox's folders come
  // from this process's own libraries.
  auto options_of = std::make_shared<std::map<std::string, platform::ChildOptions>>();
  auto program_of = std::make_shared<std::map<std::string, std::string>>();
  for (const TFunctionEntry& entry : entries) {
    if (entry.Program.empty()) continue;
    (*program_of)[ProgramNameOf(entry)] = entry.Program;
    if (options_of->count(entry.Program) == 0) options_of->emplace(entry.Program, ProgramChildOptions(entry.Program));
  }
  // An empty function, which a caller can test for, when no entry names a program.
  if (program_of->empty()) return {};
  return [options_of, program_of](const std::string& candidate, platform::ChildOptions& options) {
    const auto program = program_of->find(candidate);
    if (program == program_of->end()) return;
    // The lookup cannot fail: the loop above gave options to each program it put into program_of.
    const platform::ChildOptions& own = options_of->at(program->second);
    // Only these two fields are replaced; the limits and priority the caller set stay.
    options.exec = own.exec;
    options.before_work = own.before_work;
  };
}

}  // namespace kestrel
