// The run record beside a results file: what the workbench writes must read
// back whole, point at exactly its block, and survive damage around it.
#include <gtest/gtest.h>

#include "report/machine_identity.h"
#include "report/run_record.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;
using testing::WriteFileBytes;

// A benchmark record with nearly every field filled, many with text that is awkward in JSON. The
// check field stays unset here; the validation record in the round-trip test covers it.
RunRecord FullRecord() {
  RunRecord record;
  record.kind = kRunKindBenchmark;
  record.run_line = "[26/12/26 05:00:00] Running \"kestrel\" benchmark version 1.0.0.1 with compiler settings: \"O2\".";
  record.block_digest = "0123456789abcdef";
  record.commit = "711fecf15a9f4a494546b9484eb5fa359ada6864-modified";
  record.narrowing = "Trim_RTL_*,Trim_QAB_IA32_1?_a";
  record.build_options = "-DCMAKE_BUILD_TYPE=Release '-DKESTREL_CANDIDATE_FOLDERS=my modules'";
  record.candidates = 7;
  record.schedule = "runs";
  record.cpu_features = {"SSSE3", "AVX2", "AVX512F"};
  record.fingerprints = {{"Trim_RTL_Pas_1_a", "aa11"}, {"Trim_QAB_IA32_18_c", "bb22"}};
  RunStability stability;
  // Quotes and a tab must be escaped in the encoded line and come back unchanged.
  stability.lines = {"Stability: spread between passes: median 1.2 %", "\"quoted\"\ttab"};
  stability.candidates = 7;
  stability.median_spread = 1.25;
  stability.largest_spread = 9.5;
  stability.largest_name = "Trim_QAB_IA32_18_c";
  stability.above_1 = 4;
  stability.above_3 = 1;
  stability.drift = true;
  stability.corrected_median = 0.5;
  stability.corrected_largest = 2.5;
  stability.corrected_largest_name = "Trim_RTL_Pas_1_a";
  stability.corrected_above_1 = 2;
  stability.corrected_above_3 = 0;
  // The one negative number in the record, so a lost sign would show.
  stability.speed_change = -15.5;
  stability.largest_copy_spread = 3.5;
  stability.copy_name1 = "Trim_QAB_IA32_18_a";
  stability.copy_name2 = "Trim_QAB_IA32_18_c";
  record.stability = stability;
  record.machine_id = "00112233aabbccdd";
  record.host = "lab-epyc-2";
  record.started = "2027-01-04T09:15:02+01:00";
  record.processors = 15;
  record.timing = "slices";
  // Two passes of the same candidate and digit: only the pass number tells them apart, so neither
  // may replace the other.
  record.measurements = {{"Trim_RTL_Pas_1_a", "0", 1, 37.4183, 28.9021}, {"Trim_RTL_Pas_1_a", "0", 2, 37.5, 29.0}};
  // The second text holds a backslash followed by x1B as plain characters, not an escape byte, so
  // the backslash itself has to survive the encoding.
  record.left_out = {"candidate module m/trim_frk_unit.cpp is left out: it made a forbidden call: clone",
                     "candidate module m/trim_esc_unit.cpp: \"Trim_ESC_\\x1B[31mPas_1_a\", which is left out"};
  return record;
}

// Comparing the encoded forms covers whatever the encoder writes. A field that the encoder forgot
// would be missing from both texts and pass unseen, which is why chosen fields are also compared
// directly.
void ExpectSame(const RunRecord& a, const RunRecord& b) {
  EXPECT_EQ(EncodeRunRecord(a), EncodeRunRecord(b));
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.fingerprints, b.fingerprints);
  // Must hold before the values are read below, as a validation record has no stability at all. A
  // failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_EQ(a.stability.has_value(), b.stability.has_value());
  if (a.stability) {
    EXPECT_EQ(a.stability->lines, b.stability->lines);
    EXPECT_EQ(a.stability->drift, b.stability->drift);
    EXPECT_DOUBLE_EQ(a.stability->speed_change, b.stability->speed_change);
  }
  EXPECT_EQ(a.machine_id, b.machine_id);
  EXPECT_EQ(a.host, b.host);
  EXPECT_EQ(a.started, b.started);
  EXPECT_EQ(a.left_out, b.left_out);
  ASSERT_EQ(a.measurements.size(), b.measurements.size());
  for (std::size_t i = 0; i < a.measurements.size(); ++i) {
    EXPECT_EQ(a.measurements[i].pass, b.measurements[i].pass);
    EXPECT_DOUBLE_EQ(a.measurements[i].sub1, b.measurements[i].sub1);
  }
}

// Runs a full record and a sparse one through encoding and decoding, so that both present and
// absent optional parts are covered.
TEST(RunRecord, EveryFieldReadsBackAsWritten) {
  RunRecord validation;
  validation.kind = kRunKindValidation;
  validation.run_line = "[x] Running";
  validation.block_digest = "ffffffffffffffff";
  validation.check = "contract";
  for (const RunRecord& record : {FullRecord(), validation}) {
    const std::string line = EncodeRunRecord(record);
    // The file is read line by line, so a raw line break inside a record would split it into two
    // damaged ones.
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one record, one line";
    if (!record.measurements.empty()) {
      // Pins the written form itself, which a round trip cannot: the key names, their order, and
      // scores written as 37.4183 without stray digits.
      EXPECT_NE(line.find(R"("measurements":[{"digit":"0","name":"Trim_RTL_Pas_1_a","pass":1,"sub1":37.4183,)"
                          R"("sub2":28.9021})"),
                std::string::npos)
          << line;
    }
    // A run that left nothing out writes its record as before.
    EXPECT_EQ(line.find("left_out") != std::string::npos, !record.left_out.empty()) << line;
    std::string reason;
    const std::optional<RunRecord> back = DecodeRunRecord(line, reason);
    ASSERT_TRUE(back) << reason;
    ExpectSame(*back, record);
  }
}

TEST(RunRecord, LinesThatAreNoRecordSayWhy) {
  const struct {
    const char* why;
    std::string line;
    std::string reason;
  } cases[] = {
      {"cut short by a full disk", R"({"format":1,"kind":"bench)", "not a line of JSON"},
      {"JSON, but no object", "[1,2]", "not a JSON object"},
      {"an object of something else", R"({"name":"x"})", "no run record: \"format\" is missing"},
      {"a record without its block", R"({"format":1,"kind":"validation"})",
       "the record names no block (\"block_digest\" is missing)"},
      {"a field of the wrong type", R"({"format":1,"block_digest":"ab","candidates":"many"})",
       "a field has the wrong type"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(DecodeRunRecord(c.line, reason)) << c.why;
    // Only the beginning of the reason is compared, so the decoder may add details after it.
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << c.why;
  }
  // A later version's keys are no damage.
  std::string reason;
  // Neither a higher format number nor an unknown key makes the decoder refuse a line, as long as
  // the block digest is there.
  EXPECT_TRUE(DecodeRunRecord(R"({"format":2,"block_digest":"ab","added_later":{"x":1}})", reason)) << reason;
  // Nor is a record of a run before the timing and measurements were kept.
  const std::optional<RunRecord> older = DecodeRunRecord(R"({"format":1,"block_digest":"ab","schedule":"runs"})", reason);
  ASSERT_TRUE(older) << reason;
  // Keys missing from the line leave their fields empty rather than failing the decode.
  EXPECT_TRUE(older->measurements.empty());
  EXPECT_EQ(older->timing, "");
}

// A host field of the wrong form is no reason to lose the record: it is
// taken as absent, and the file's problems say which line and why.
TEST(RunRecord, MalformedHostFieldsAreTakenAsAbsentWithANote) {
  const struct {
    const char* why;
    const char* fields;
    const char* note;
  } cases[] = {
      {"an identity of capitals", R"("machine_id":"00112233AABBCCDD")", "\"machine_id\""},
      {"an identity cut short", R"("machine_id":"0011")", "\"machine_id\""},
      {"a date as the locale writes it", R"("started":"04/01/27 09:15:02")", "\"started\""},
      {"a time without its offset", R"("started":"2027-01-04T09:15:02")", "\"started\""},
      {"a thirteenth month", R"("started":"2027-13-04T09:15:02Z")", "\"started\""},
  };
  for (const auto& c : cases) {
    // Each case's field is set into an otherwise valid record, so that field alone can cause the
    // problem reported.
    const RunRecords records =
        ParseRunRecords(std::string(R"({"format":1,"block_digest":"ab",)") + c.fields + "}\n");
    ASSERT_EQ(records.records.size(), 1u) << c.why;
    // Both fields are checked in every case: the malformed one is emptied, and the other was never
    // given.
    EXPECT_TRUE(records.records[0].machine_id.empty()) << c.why;
    EXPECT_TRUE(records.records[0].started.empty()) << c.why;
    // The same line yields both a record and a problem, so a caller cannot take a problem to mean
    // that the record was lost.
    ASSERT_EQ(records.problems.size(), 1u) << c.why;
    EXPECT_EQ(records.problems[0].line, 1) << c.why;
    EXPECT_NE(records.problems[0].reason.find(c.note), std::string::npos) << c.why;
  }
  std::string reason;
  // Measurements are treated more strictly than the host fields: one bad score refuses the whole
  // record.
  EXPECT_FALSE(DecodeRunRecord(R"({"format":1,"block_digest":"ab","measurements":[{"name":"x","sub1":-1,"sub2":2}]})",
                               reason))
      << "a negative score is no measurement";
}

// The wall value is the local date and time as written, its digits run together and the offset
// ignored. The UTC value is seconds since 1970 with the offset taken off, so 01:00:00+01:00 gives
// 0. In the third case 09:15:02 would be 1799054102 in UTC; an offset of -0530 adds 5 h 30 min,
// and the fraction .25 is dropped.
TEST(RunRecord, IsoTimesGiveWallClockAndUtc) {
  const struct {
    const char* text;
    long long wall, utc;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 19700101000000, 0},
      {"1970-01-01T01:00:00+01:00", 19700101010000, 0},
      {"2027-01-04T09:15:02.25-0530", 20270104091502, 1799054102 + 5 * 3600 + 1800},
      {"2024-02-29T23:59:59+00:00", 20240229235959, 1709251199},
  };
  for (const auto& c : cases) {
    const std::optional<IsoTime> time = ParseIsoTime(c.text);
    ASSERT_TRUE(time) << c.text;
    EXPECT_EQ(time->wall, c.wall) << c.text;
    EXPECT_EQ(time->utc_seconds, c.utc) << c.text;
  }
  // Refused in turn: empty text, a date alone, a space in place of the T, an offset of one digit,
  // and an hour past 23.
  for (const char* bad : {"", "2027-01-04", "2027-01-04 09:15:02+01:00", "2027-01-04T09:15:02+1", "2027-01-04T25:00:00Z"}) {
    EXPECT_FALSE(ParseIsoTime(bad)) << bad;
  }
}

TEST(RunRecord, FileKeepsEveryRecordAndNamesDamagedLines) {
  TempFolder folder("records");
  const std::string results = folder.path("Trim_1.0.0_Benchmark_X.txt");
  const std::string path = RunRecordPath(results);
  // The results file's extension is replaced, not added to: .txt gives way to .runs.jsonl.
  EXPECT_EQ(path, folder.path("Trim_1.0.0_Benchmark_X.runs.jsonl"));
  EXPECT_TRUE(ReadRunRecords(path).records.empty()) << "no file yet: no records, no problem";

  // A record cut short (an older run on a full disk) stays a problem of its
  // own line; the next record starts a line of its own.
  WriteFileBytes(path, R"({"format":1,"block_digest":"aaaa"})" "\n" R"({"format":1,"kind":"bench)");
  // Takes the digest of the whole record already in the file but a commit of its own, so the
  // lookup below can show which of the two it returns.
  RunRecord second = FullRecord();
  second.block_digest = "aaaa";
  second.commit = "bbbb";
  AppendRunRecord(path, second);
  const RunRecords read = ReadRunRecords(path);
  ASSERT_EQ(read.records.size(), 2u);
  ASSERT_EQ(read.problems.size(), 1u);
  EXPECT_EQ(read.problems[0].line, 2);
  // The append ends its own line, so the next record can follow directly.
  EXPECT_EQ(ReadFileBytes(path).back(), '\n');
  const RunRecord* found = FindRunRecord(read, "aaaa");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->commit, "bbbb") << "the last record of a block is its record";
  // An unknown digest gives null, which callers must check for.
  EXPECT_EQ(FindRunRecord(read, "cccc"), nullptr);
}

// A record finds its block by digest alone, so the digest taken from a list of lines must equal
// the one the parser takes from the file's bytes.
TEST(RunRecord, BlockDigestIsTheReadersDigestOfTheSameLines) {
  const std::vector<std::string> block = {
      "[26/12/26 05:00:00] Running \"kestrel\" validation version 1.0.0.1 with compiler settings: \"O2\".",
      "OS: \"Linux\". CPU :\"AMD EPYC / AMD MMX SSE SSE2 SSE3\".", "Trim_RTL_Pas_1_a\t0\tPassed",
      "not a report line, yet part of the block"};
  std::string bytes;
  // In the file each line ends with CR LF, while ResultsBlockDigest gets the lines without their
  // ends. The empty line added next is what closes a block.
  for (const std::string& line : block) bytes += line + "\r\n";
  const std::string closed = bytes + "\r\n";
  // The same block twice in one text: equal content gives equal digests, wherever the block
  // stands.
  const ResultsText text = ParseResultsText(closed + closed);
  ASSERT_EQ(text.blocks.size(), 2u);
  EXPECT_EQ(text.blocks[0].digest, ResultsBlockDigest(block));
  EXPECT_EQ(text.blocks[1].digest, text.blocks[0].digest);
  EXPECT_TRUE(text.blocks[0].closed);

  const ResultsText cut = ParseResultsText(bytes);
  ASSERT_EQ(cut.blocks.size(), 1u);
  EXPECT_FALSE(cut.blocks[0].closed) << "a block the file ends inside may still be being copied";

  std::vector<std::string> changed = block;
  // One changed word in one line must give another digest, or a record would still seem to belong
  // to a block edited since.
  changed[2] = "Trim_RTL_Pas_1_a\t0\tFailed";
  EXPECT_NE(ResultsBlockDigest(changed), ResultsBlockDigest(block));
}

// A host is one machine however its runs were pinned, and two hosts cloned
// from one image (one machine ID) are still two.
TEST(MachineIdentity, StaysWithTheHostNotItsPinning) {
  const std::string pinned = "AMD EPYC (AuthenticAMD, type 0, family 0BF, model 02, stepping 1), 2596.1 MHz, 2 CPU cores, 1 physical CPUs";
  const std::string whole = "AMD EPYC (AuthenticAMD, type 0, family 0BF, model 02, stepping 1), 2601.0 MHz, 15 CPU cores, 1 physical CPUs";
  const std::string other = "Intel Xeon (GenuineIntel, type 0, family 06, model 8E, stepping 9), 2601.0 MHz, 15 CPU cores";
  // The ID carries a trailing line break, as text read whole from a file does.
  const std::string id = "4f1c2a3b4c5d6e7f8091a2b3c4d5e6f7\n";
  EXPECT_TRUE(IsMachineIdentity(MachineIdentity(id, "lab-a", pinned)));
  EXPECT_EQ(MachineIdentity(id, "lab-a", pinned), MachineIdentity(id, "lab-a", whole));
  EXPECT_NE(MachineIdentity(id, "lab-a", pinned), MachineIdentity(id, "lab-b", pinned)) << "a cloned image";
  EXPECT_EQ(MachineIdentity(id, "lab-a", pinned).find("4f1c2a3b"), std::string::npos) << "the ID stays on the host";
  // Without a machine ID: the host name and the processor without its counts.
  EXPECT_TRUE(IsMachineIdentity(MachineIdentity("", "lab-a", pinned)));
  // An empty ID and one of blanks only both count as no ID, and the differing clock and core
  // counts still do not matter.
  EXPECT_EQ(MachineIdentity("", "lab-a", pinned), MachineIdentity(" \n", "lab-a", whole));
  // With no ID and the same host name, the processor is all that tells these two machines apart.
  EXPECT_NE(MachineIdentity("", "lab-a", pinned), MachineIdentity("", "lab-a", other));
  // Without an ID and a host name there is no identity: the processor alone would be shared by
  // every machine of that model.
  EXPECT_EQ(MachineIdentity("", "", pinned), "");
}

}  // namespace
}  // namespace kestrel
