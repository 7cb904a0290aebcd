// Reading results files back as blocks; the single lines are read in
// results_lines.cpp.
#include "report/results_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/file_io.h"
#include "report/block_digest.h"
#include "report/results_file.h"

namespace kestrel {

namespace {

// Results files grow by a few kilobytes per run; anything far larger is not
// one, and reading it whole would only exhaust memory.
constexpr off_t kLargestResultsFile = 256 * 1024 * 1024;

// Does not return, and closes nothing: a caller that holds a descriptor must close it first.
[[noreturn]] void FailOpen(const std::string& path, const std::string& reason) {
  throw ResultsFileError(path, reason);
}

// Three bytes long; ParseResultsText uses that length as a literal 3 both to compare and to cut.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// One line without its line end. The two flags are separate so that an unfinished last line is not
// mistaken for one ending in a lone LF or CR.
struct TextLine {
  std::string text;
  bool crlf = false;  // ended by CR LF
  bool ended = false;
};

// Takes CR LF, CR and LF each as one line end. "a\r\nb\rc" gives "a" with crlf, "b" ended without
// crlf, and "c" not ended. A final line end adds no empty line.
std::vector<TextLine> SplitLines(const std::string& bytes) {
  std::vector<TextLine> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    TextLine line{bytes.substr(start, i - start), false, true};
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      line.crlf = true;
      // Steps over the LF of the pair, which would otherwise end an empty line of its own and so
      // close a block too early.
      ++i;
    }
    lines.push_back(std::move(line));
    start = i + 1;
  }
  if (start < bytes.size()) lines.push_back({bytes.substr(start), false, false});
  return lines;
}

// A state machine fed by ParseResultsText: Line for the lines in file order, then End once. It
// writes blocks and problems straight into the ResultsText it was given, which must outlive it.
class BlockParser {
 public:
  explicit BlockParser(ResultsText& out) : out_(out) {}

  void Line(int number, const std::string& text) {
    // Parsed before the state is looked at, since a run line opens a new block in every state. It
    // is kept out of the digest update below because it belongs to the next block; Start adds it
    // there.
    const std::optional<RunLineFields> run = ParseRunLine(text);
    // Every line from the run line to the closing empty line goes into the
    // block's digest, read or not, as the workbench wrote them.
    if (state_ != State::Outside && !text.empty() && !run) digest_.Add(text);
    switch (state_) {
      case State::Outside:
        if (run) {
          Start(number, *run, text);
        } else if (!text.empty() && !skipping_) {
          Problem(number, "not a run line; a block starts with \"[<date> <time>] Running ...\"");
          // One report covers a whole stretch of foreign lines. Empty lines do not end the
          // stretch, only the next run line does, through Start.
          skipping_ = true;
        }
        return;
      case State::ExpectSystem:
        if (const std::optional<SystemLineFields> system = ParseSystemLine(text)) {
          block_.system = *system;
          state_ = State::InBlock;
          return;
        }
        Problem(number, "no system line after the run line of line " + std::to_string(block_.line) +
                            "; the block is left out");
        state_ = State::Outside;
        // The problem just recorded already covers the lines that follow, so they are skipped
        // silently. If this line is itself a run line, nothing is skipped and it opens the next
        // block.
        skipping_ = !run;
        if (run) Start(number, *run, text);
        return;
      case State::InBlock:
        if (text.empty()) {
          block_.closed = true;
          Finish();
          return;
        }
        if (run) {
          Problem(number, "the block of line " + std::to_string(block_.line) +
                              " is not closed by an empty line");
          // Must come before Start, which overwrites block_. The unclosed block is kept with
          // `closed` still false.
          Finish();
          Start(number, *run, text);
          return;
        }
        // Tested before the report line form, so that the reason names the real trouble. The first
        // system line stays in force and the block goes on.
        if (ParseSystemLine(text)) {
          Problem(number, "a second system line in the block of line " + std::to_string(block_.line));
          return;
        }
        std::string reason;
        if (std::optional<ReportLineFields> fields = ParseReportLine(text, reason)) {
          fields->line = number;
          block_.lines.push_back(std::move(*fields));
        } else {
          // The line is missing from the block's lines but is already in its digest, so the digest
          // still stands for the text in the file.
          Problem(number, reason);
        }
        return;
    }
  }

  // Settles a block the file ends inside: without a system line it is dropped, otherwise it is
  // stored unclosed. Outside a block there is nothing to do.
  void End(int last_line) {
    if (state_ == State::ExpectSystem) {
      Problem(last_line, "the file ends after the run line of line " + std::to_string(block_.line) +
                             "; the block is left out");
    } else if (state_ == State::InBlock) {
      Problem(last_line, "the file ends inside the block of line " + std::to_string(block_.line) +
                             " (no closing empty line)");
      Finish();
    }
  }

 private:
  enum class State { Outside, ExpectSystem, InBlock };

  // Resets all that the previous block left behind, including block_, which Finish has moved from,
  // and begins the digest with the run line.
  void Start(int number, const RunLineFields& run, const std::string& text) {
    block_ = ResultsBlock{};
    block_.line = number;
    block_.run = run;
    state_ = State::ExpectSystem;
    skipping_ = false;
    digest_ = BlockDigest();
    digest_.Add(text);
  }

  void Finish() {
    block_.digest = digest_.Hex();
    out_.blocks.push_back(std::move(block_));
    state_ = State::Outside;
  }

  void Problem(int line, std::string reason) { out_.problems.push_back({line, std::move(reason)}); }

  ResultsText& out_;
  ResultsBlock block_;
  State state_ = State::Outside;
  bool skipping_ = false;  // inside lines that belong to no block, reported once
  BlockDigest digest_;
};

}  // namespace

// The base class is initialized before the members, so the message is built while path and reason
// still hold their text; only then are they moved.
ResultsFileError::ResultsFileError(std::string path, std::string reason)
    : FileError("Cannot open file \"" + path + "\". " + reason), path_(std::move(path)), reason_(std::move(reason)) {}

ResultsText ParseResultsText(const std::string& bytes) {
  ResultsText out;
  const bool marked = bytes.compare(0, 3, kByteOrderMark) == 0;
  if (marked) out.problems.push_back({1, "the file starts with a UTF-8 byte-order mark, which is skipped"});
  const std::vector<TextLine> lines = SplitLines(marked ? bytes.substr(3) : bytes);
  BlockParser parser(out);
  int first_bad_end = 0;
  int bad_ends = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    if (lines[i].ended && !lines[i].crlf && bad_ends++ == 0) first_bad_end = number;
    if (lines[i].text.size() > kLongestLine) {
      out.problems.push_back({number, "the line is " + std::to_string(lines[i].text.size()) +
                                          " bytes long, longer than any line of a results file (" +
                                          std::to_string(kLongestLine) + "); it is skipped"});
      continue;
    }
    parser.Line(number, lines[i].text);
  }
  // For an empty file this passes 0, but the parser is then outside any block and records nothing.
  parser.End(static_cast<int>(lines.size()));
  if (bad_ends > 0) {
    std::string reason = "the line ends with a lone LF or CR, not CR LF";
    if (bad_ends > 1) reason += " (and so do " + std::to_string(bad_ends - 1) + " more lines)";
    out.problems.push_back({first_bad_end, reason});
  }
  if (!lines.empty() && !lines.back().ended) {
    out.problems.push_back({static_cast<int>(lines.size()), "the last line has no line end"});
  }
  // Problems about line ends are added after the parser's, so the list is out of order here. The
  // stable sort keeps problems of one line in the order they were recorded.
  std::stable_sort(out.problems.begin(), out.problems.end(),
                   [](const ResultsProblem& a, const ResultsProblem& b) { return a.line < b.line; });
  return out;
}

ResultsText ReadResultsFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the type test
  // below then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) FailOpen(path, std::strerror(errno));
  struct stat info {};
  // Asks about the open descriptor, not the path, so the answer holds for the very file that is
  // read, even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    FailOpen(path, std::strerror(error));
  }
  // Opening a folder for reading succeeds, so it has to be refused here, with the system's own
  // wording.
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    FailOpen(path, std::strerror(EISDIR));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    FailOpen(path, "Not a regular file");
  }
  if (info.st_size > kLargestResultsFile) {
    ::close(fd);
    FailOpen(path, "Far larger than any results file");
  }
  std::string bytes;
  const int error = platform::ReadToEnd(fd, bytes, static_cast<std::size_t>(kLargestResultsFile));
  ::close(fd);
  if (error != 0) FailOpen(path, std::strerror(error));
  // A file that grew past the bound while it was read.
  if (static_cast<off_t>(bytes.size()) > kLargestResultsFile) FailOpen(path, "Far larger than any results file");
  return ParseResultsText(bytes);
}

}  // namespace kestrel
