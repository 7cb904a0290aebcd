/*
 * Turns run records into lines of JSON and back, and keeps them in the file beside a results file.
 * Reading goes from ReadRunRecords through ParseRunRecords, which splits and numbers the lines, to
 * DecodeRunRecord, which builds one record or gives a reason, so a bad line costs only itself
 * while an unreadable file throws. AppendRunRecord goes the other way: it reads the old content,
 * adds the line from EncodeRunRecord and replaces the whole file. The two directions meet only in
 * the key names and in the defaults for missing keys, so a new field needs both sides changed
 * together.
 */
#include "report/run_record.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/file_io.h"

namespace kestrel {

namespace {

using nlohmann::json;

// A record of 1,000 candidates' fingerprints is some 70 kB; a file of
// records grows by that per run at most.
constexpr std::size_t kLargestRecordsFile = 256u << 20;
// In bytes, 4 * 1048576 = 4194304 for one line. DecodeRunRecord compares against it before
// parsing, so an overlong line is refused without building its JSON tree.
constexpr std::size_t kLongestRecord = 4u << 20;

// The copy into a std::string matters: the text strerror points to may be overwritten by a later
// call.
std::string Reason(int error) { return std::strerror(error); }

// Counterpart of StabilityOf, which must read the same keys.
json StabilityJson(const RunStability& s) {
  json out = {{"lines", s.lines},
              {"candidates", s.candidates},
              {"median_spread", s.median_spread},
              {"largest_spread", s.largest_spread},
              {"largest_name", s.largest_name},
              {"above_1", s.above_1},
              {"above_3", s.above_3},
              {"largest_copy_spread", s.largest_copy_spread},
              {"copy_name1", s.copy_name1},
              {"copy_name2", s.copy_name2}};
  // The presence of the "drift" object stands for the flag itself; StabilityOf sets drift again
  // when it finds the object.
  if (s.drift) {
    out["drift"] = {{"corrected_median", s.corrected_median},
                    {"corrected_largest", s.corrected_largest},
                    {"corrected_largest_name", s.corrected_largest_name},
                    {"corrected_above_1", s.corrected_above_1},
                    {"corrected_above_3", s.corrected_above_3},
                    {"speed_change", s.speed_change}};
  }
  return out;
}

// The value of key in object if it has the type asked for; `fallback` when
// it is missing; a type_error for any other value, which the decoder turns
// into the line's reason.
template <typename T>
T Field(const json& object, const char* key, T fallback) {
  const auto it = object.find(key);
  // An explicit null counts as missing. The JSON library writes a number that is not finite as
  // null, so such a figure reads back as the fallback instead of failing the line.
  if (it == object.end() || it->is_null()) return fallback;
  return it->get<T>();
}

RunStability StabilityOf(const json& in) {
  // Thrown inside DecodeRunRecord's try block, so it ends up as the reason for refusing the line,
  // like a type_error from Field.
  if (!in.is_object()) throw std::invalid_argument("\"stability\" is no object");
  RunStability s;
  s.lines = Field(in, "lines", std::vector<std::string>{});
  s.candidates = Field(in, "candidates", 0);
  s.median_spread = Field(in, "median_spread", 0.0);
  s.largest_spread = Field(in, "largest_spread", 0.0);
  s.largest_name = Field(in, "largest_name", std::string());
  s.above_1 = Field(in, "above_1", 0);
  s.above_3 = Field(in, "above_3", 0);
  s.largest_copy_spread = Field(in, "largest_copy_spread", 0.0);
  s.copy_name1 = Field(in, "copy_name1", std::string());
  s.copy_name2 = Field(in, "copy_name2", std::string());
  const auto drift = in.find("drift");
  // A "drift" that is missing or no object leaves drift false and the corrected figures at 0; the
  // rest of the summary is still used.
  if (drift != in.end() && drift->is_object()) {
    s.drift = true;
    s.corrected_median = Field(*drift, "corrected_median", 0.0);
    s.corrected_largest = Field(*drift, "corrected_largest", 0.0);
    s.corrected_largest_name = Field(*drift, "corrected_largest_name", std::string());
    s.corrected_above_1 = Field(*drift, "corrected_above_1", 0);
    s.corrected_above_3 = Field(*drift, "corrected_above_3", 0);
    s.speed_change = Field(*drift, "speed_change", 0.0);
  }
  return s;
}

// The host's identity, the run's time and its measurements; a value of the
// wrong form is taken as absent, and the record says so.
void ReadHostFields(const json& in, RunRecord& record) {
  record.machine_id = Field(in, "machine_id", std::string());
  // Two degrees of strictness meet here. A string of the wrong form is cleared and noted in
  // set_aside, and the record survives; a value of another JSON type throws in Field and the whole
  // record is refused.
  if (!record.machine_id.empty() && !IsMachineIdentity(record.machine_id)) {
    record.set_aside.push_back("\"machine_id\" \"" + record.machine_id +
                               "\" is not 16 hexadecimal digits; the run's machine is taken as unknown");
    record.machine_id.clear();
  }
  record.host = Field(in, "host", std::string());
  record.started = Field(in, "started", std::string());
  // A time without its offset, such as "2027-01-04T09:15:02", fails here too, since it could not
  // be placed in UTC.
  if (!record.started.empty() && !ParseIsoTime(record.started)) {
    record.set_aside.push_back("\"started\" \"" + record.started +
                               "\" is no ISO 8601 time with its offset; the date of the results block is used");
    record.started.clear();
  }
  record.processors = Field(in, "processors", 0);
  record.timing = Field(in, "timing", std::string());
  record.left_out = Field(in, "left_out", std::vector<std::string>{});
  const auto measurements = in.find("measurements");
  // This leaves the function, not just a branch: a field read added below the measurements would
  // be skipped for records without any.
  if (measurements == in.end() || measurements->is_null()) return;
  if (!measurements->is_array()) throw std::invalid_argument("\"measurements\" is no array");
  for (const json& entry : *measurements) {
    if (!entry.is_object()) throw std::invalid_argument("a measurement is no object");
    RunMeasurement m;
    m.name = Field(entry, "name", std::string());
    m.digit = Field(entry, "digit", std::string());
    m.pass = Field(entry, "pass", 0);
    // The fallback of -1 makes a missing or null score fail the test below, while a real score of
    // 0 passes.
    m.sub1 = Field(entry, "sub1", -1.0);
    m.sub2 = Field(entry, "sub2", -1.0);
    // Written as a negated >= so that a NaN would be refused as well. One bad measurement refuses
    // the whole record, so figures are not computed from a partial set.
    if (m.name.empty() || !(m.sub1 >= 0) || !(m.sub2 >= 0)) {
      throw std::invalid_argument("a measurement lacks its name or a score of 0 or more");
    }
    record.measurements.push_back(std::move(m));
  }
}

// The number in exactly count digits from position at, or -1 if one of them is no digit or lies
// past the end. It checks the bounds itself, so callers may use it before they know the text's
// length. With the counts of 2 and 4 used here the value cannot overflow.
int Digits(const std::string& text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

bool IsMachineIdentity(const std::string& text) {
  // Upper-case digits fail, so one identity has one spelling and can be compared as plain text.
  return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::optional<IsoTime> ParseIsoTime(const std::string& t) {
  const int year = Digits(t, 0, 4), month = Digits(t, 5, 2), day = Digits(t, 8, 2);
  const int hour = Digits(t, 11, 2), minute = Digits(t, 14, 2), second = Digits(t, 17, 2);
  // The length test must come first, as it guards the indexing after it. 20 is the 19 characters
  // of date and time plus at least one for the zone.
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
  // The lower bounds also catch the -1 that Digits returns for a malformed field. Second 60 is let
  // through because ISO 8601 writes a leap second that way.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  std::size_t at = 19;
  if (t[at] == '.') {
    ++at;
    // The fraction is checked but dropped: "09:15:02.75" gives the same result as "09:15:02". A
    // point without digits is refused.
    const std::size_t digits = at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == digits) return std::nullopt;
  }
  int offset = 0;  // minutes east of UTC
  if (at < t.size() && t[at] == 'Z') {
    ++at;
  } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
    const int sign = t[at] == '-' ? -1 : 1;
    const int hours = Digits(t, at + 1, 2);
    const bool colon = at + 3 < t.size() && t[at + 3] == ':';
    // The colon is optional: "+01:00" and "+0100" both give 60 minutes, taking 6 or 5 characters.
    // Digits returns -1 for an offset cut short, which the next test refuses.
    const int minutes = Digits(t, at + (colon ? 4 : 3), 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
    offset = sign * (hours * 60 + minutes);
    at += colon ? 6 : 5;
  } else {
    return std::nullopt;
  }
  // Anything after the zone, even a blank, makes the text no time.
  if (at != t.size()) return std::nullopt;
  // Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
  const long long y = year - (month <= 2);
  // The year is counted from March, so that a leap day falls at its end; January and February
  // belong to the year before. Division truncates towards zero, so a negative y is shifted by 399
  // first: y = -1 gives era -1, not 0.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  // Day of the March-based year, 0 for 1 March. For 2027-01-04, y is 2026, era 5 and yoe 26, and
  // this gives (153 * 10 + 2) / 5 + 4 - 1 = 309.
  const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  // 146097 is the number of days in 400 years, 719468 the days from 0000-03-01 to 1970-01-01. The
  // example continues as 730485 + 9490 + 6 - 0 + 309 - 719468 = 20822.
  const long long days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  IsoTime out;
  // Decimal fields side by side, 20270104091502 for 2027-01-04T09:15:02. The cast comes first
  // because 14 digits do not fit an int.
  out.wall = ((((static_cast<long long>(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second;
  // Local time east of UTC is ahead of it, so the offset is subtracted: 09:15:02+01:00 counts as
  // 08:15:02 UTC.
  out.utc_seconds = ((days * 24 + hour) * 60 + minute) * 60 + second - offset * 60LL;
  return out;
}

std::string RunRecordPath(const std::string& results_path) {
  static const std::string kText = ".txt";
  std::string base = results_path;
  // A name that does not end in ".txt" is kept whole and only gets the new ending added.
  if (base.size() >= kText.size() && base.compare(base.size() - kText.size(), kText.size(), kText) == 0) {
    base.resize(base.size() - kText.size());
  }
  return base + ".runs.jsonl";
}

std::string EncodeRunRecord(const RunRecord& record) {
  json out = {{"format", record.format},
              {"kind", record.kind},
              {"run_line", record.run_line},
              {"block_digest", record.block_digest},
              {"commit", record.commit},
              {"narrowing", record.narrowing},
              {"candidates", record.candidates},
              {"schedule", record.schedule},
              {"check", record.check},
              {"cpu_features", record.cpu_features},
              {"fingerprints", record.fingerprints}};
  // From here on a key is written only when its field is set. DecodeRunRecord's fallbacks give the
  // same empty value back, so nothing is lost by leaving it out. The fields line and set_aside are
  // not written, as they describe a reading and not the run.
  if (record.stability) out["stability"] = StabilityJson(*record.stability);
  if (!record.machine_id.empty()) out["machine_id"] = record.machine_id;
  if (!record.host.empty()) out["host"] = record.host;
  if (!record.started.empty()) out["started"] = record.started;
  if (record.processors > 0) out["processors"] = record.processors;
  if (!record.timing.empty()) out["timing"] = record.timing;
  if (!record.measurements.empty()) {
    json measurements = json::array();
    for (const RunMeasurement& m : record.measurements) {
      measurements.push_back({{"name", m.name}, {"digit", m.digit}, {"pass", m.pass}, {"sub1", m.sub1}, {"sub2", m.sub2}});
    }
    out["measurements"] = std::move(measurements);
  }
  if (!record.build_options.empty()) out["build_options"] = record.build_options;
  if (!record.left_out.empty()) out["left_out"] = record.left_out;
  // Texts from the machine (a processor name, a narrowing) may hold bytes
  // that are no UTF-8; they are replaced rather than making the record
  // unwritable.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<RunRecord> DecodeRunRecord(const std::string& line, std::string& reason) {
  if (line.size() > kLongestRecord) {
    reason = "the line is " + std::to_string(line.size()) + " bytes long, longer than any run record";
    return std::nullopt;
  }
  // With exceptions off, a syntax error comes back as a discarded value, tested next, and does not
  // reach the catch below.
  const json in = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (in.is_discarded()) {
    reason = "not a line of JSON";
    return std::nullopt;
  }
  if (!in.is_object()) {
    reason = "not a JSON object";
    return std::nullopt;
  }
  try {
    RunRecord record;
    // The fallback is 0 and not the struct's default of 1, so that a JSON object without "format"
    // is told apart from a record. Higher numbers are accepted and read by the same keys.
    record.format = Field(in, "format", 0);
    if (record.format < 1) {
      reason = "no run record: \"format\" is missing";
      return std::nullopt;
    }
    record.kind = Field(in, "kind", std::string());
    record.run_line = Field(in, "run_line", std::string());
    record.block_digest = Field(in, "block_digest", std::string());
    // Without a digest FindRunRecord could not tie the record to a block, so it is refused here.
    if (record.block_digest.empty()) {
      reason = "the record names no block (\"block_digest\" is missing)";
      return std::nullopt;
    }
    record.commit = Field(in, "commit", std::string());
    record.narrowing = Field(in, "narrowing", std::string());
    record.build_options = Field(in, "build_options", std::string());
    record.candidates = Field(in, "candidates", 0);
    record.schedule = Field(in, "schedule", std::string());
    record.check = Field(in, "check", std::string());
    record.cpu_features = Field(in, "cpu_features", std::vector<std::string>{});
    record.fingerprints = Field(in, "fingerprints", std::map<std::string, std::string>{});
    const auto stability = in.find("stability");
    if (stability != in.end() && !stability->is_null()) record.stability = StabilityOf(*stability);
    ReadHostFields(in, record);
    return record;
  } catch (const std::exception& error) {
    reason = std::string("a field has the wrong type: ") + error.what();
    return std::nullopt;
  }
}

RunRecords ParseRunRecords(const std::string& bytes) {
  RunRecords out;
  std::size_t start = 0;
  int number = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    ++number;
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.empty()) continue;
    std::string reason;
    if (std::optional<RunRecord> record = DecodeRunRecord(line, reason)) {
      record->line = number;
      // A record with parts set aside appears in both lists: it is kept, and each note becomes a
      // problem on its line. The notes are copied before the record is moved from.
      for (const std::string& note : record->set_aside) out.problems.push_back({number, note});
      out.records.push_back(std::move(*record));
    } else {
      out.problems.push_back({number, reason});
    }
  }
  return out;
}

RunRecords ReadRunRecords(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the check
  // for a regular file then turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    throw ResultsFileError(path, Reason(errno));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    ::close(fd);
    throw ResultsFileError(path, S_ISDIR(info.st_mode) ? Reason(EISDIR)
                                                       : error != 0 ? Reason(error) : "Not a regular file");
  }
  std::string bytes;
  const int error = platform::ReadToEnd(fd, bytes, kLargestRecordsFile);
  ::close(fd);
  if (error != 0) throw ResultsFileError(path, Reason(error));
  if (bytes.size() > kLargestRecordsFile) throw ResultsFileError(path, "Far larger than any file of run records");
  return ParseRunRecords(bytes);
}

const RunRecord* FindRunRecord(const RunRecords& records, const std::string& block_digest) {
  // Searched from the end, so that of several records with one digest the last appended wins. The
  // pointer leads into records and is valid only while that vector lives unchanged.
  for (auto it = records.records.rbegin(); it != records.records.rend(); ++it) {
    if (it->block_digest == block_digest) return &*it;
  }
  return nullptr;
}

void AppendRunRecord(const std::string& path, const RunRecord& record, const WriteBytes& write_bytes) {
  std::string content;
  // Opened for writing too, although it is only read here, so that a file the process may not
  // write is reported before its content is replaced.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    const int error = platform::ReadToEnd(fd, content);
    ::close(fd);
    if (error != 0) throw FileError("Cannot open file \"" + path + "\". " + Reason(error));
  } else if (errno != ENOENT) {
    throw FileError("Cannot open file \"" + path + "\". " + Reason(errno));
  }
  // A last line cut short (a full disk in an older version, an editor) is
  // ended, so that the new record starts a line of its own.
  if (!content.empty() && content.back() != '\n') content += '\n';
  content += EncodeRunRecord(record);
  content += '\n';
  // The whole file is replaced by what was read plus one line. This is why the caller's lock must
  // cover the entire call: of two appends that read the same content, the later replacement would
  // drop the other's record.
  const int error = platform::ReplaceFileContent(path, content, write_bytes);
  if (error != 0) throw FileError("Cannot create file \"" + path + "\". " + Reason(error));
}

}  // namespace kestrel
