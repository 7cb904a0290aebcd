// The site's downloads: the ranking and every block read, as CSV (RFC 4180,
// CR LF line ends) and JSON. Paths are printable, so that every download is
// UTF-8 text like the pages.
#include <nlohmann/json.hpp>

#include "app/results/relative.h"
#include "app/results/site_page.h"
#include "app/results/text_table.h"
#include "report/run_record.h"

namespace kestrel::results {

namespace {

using nlohmann::ordered_json;

// Indexed by the numeric value of a ranking cell's state, in the CSV and the JSON alike, so the
// order here must follow the order of that enumeration. A state added there needs its text at the
// same position, or the lookup names the wrong state or reads past the end.
const char* const kCellStates[] = {"measured", "failed", "failed validation", "other version", "not run"};

// Quotes a field only when it holds a comma, a quote, a CR or an LF; other text, the empty string
// included, goes out as it is.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  // A quote inside a quoted field is doubled: the text a "b", c becomes "a ""b"", c".
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// Appends to out rather than replacing it, so one string can collect a whole file. An empty field
// still gets its comma, which keeps the later columns in place.
void CsvRow(const std::vector<std::string>& fields, std::string& out) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    out += CsvField(fields[i]);
  }
  // RenderBlocksCsv cuts exactly these two characters off a row it goes on with, so a change of
  // line end has to be made there as well.
  out += "\r\n";
}

// Six significant digits for the CSV, so 1.0345678 becomes 1.03457 and 1234567 becomes
// 1.23457e+06. The longest result is far below 64 characters. The JSON downloads do not pass
// through here and keep the double's own precision.
std::string Figure(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// A report line's fields as the file holds them.
struct LineFields {
  // The order counts twice: FieldsOf fills the members by position, and RenderBlocksCsv writes
  // them in this order under its header. An empty string stands for a field that the kind of line
  // does not have.
  std::string align, sub_bench1, sub_bench2, bench, verdict, state;
};

// Turns a line of any kind into the same six texts, so that the CSV and JSON of the blocks agree
// on the verdict and state words. No default label is given, which lets a compiler warn when a new
// kind is not handled.
LineFields FieldsOf(const ReportLineFields& line) {
  switch (line.kind) {
    case ReportLineKind::Benchmark:
      // A line with digit 4 and figures 100, 110 and 120 gives "4", "100", "110", "120", an empty
      // verdict and "measured".
      return {std::string(1, line.digit), std::to_string(line.sub_bench1), std::to_string(line.sub_bench2),
              std::to_string(line.total), "", "measured"};
    case ReportLineKind::BenchmarkFailure:
      // The file's 9999 is no score: a spreadsheet would take it for one.
      return {"", "", "", "", "", "failed"};
    case ReportLineKind::Verdict:
      // The verdict is capitalised and the state is not. A failed verdict therefore shares the
      // state "failed" with a failed benchmark, and the filled verdict column tells the two apart.
      return {std::string(1, line.digit), "", "", "", line.passed ? "Passed" : "Failed", line.passed ? "passed" : "failed"};
    case ReportLineKind::AlignCheck:
      break;
  }
  // Reached by the align check, which keeps its digit but has neither figures nor a verdict.
  return {std::string(1, line.digit), "", "", "", "", "align check"};
}

// Every block the site read, machine by machine, oldest first.
template <typename Visit>
void ForEachBlock(const SiteModel& model, Visit visit) {
  // Both block downloads walk the model through here, so their blocks come in the same order.
  for (const SiteMachine& machine : model.machines) {
    // A machine's validations all come before its benchmarks, so dates can step back once between
    // the two lists. The loop holds pointers, which avoids copying the lists.
    for (const auto* list : {&machine.validations, &machine.benchmarks}) {
      for (const SiteBlock& block : *list) visit(machine, block);
    }
  }
}

// A negative group means that the block belongs to none, and its label is then empty. The test has
// to come before the cast, which would turn -1 into a huge index.
std::string GroupLabel(const SiteModel& model, const SiteBlock& block) {
  return block.group < 0 ? "" : model.groups[static_cast<std::size_t>(block.group)].label;
}

// Empty for a run that is not a benchmark, since such a run takes no part in the ranking. For a
// benchmark an empty kept_apart reads as "used"; otherwise its reason follows "kept apart: ".
std::string RankingUse(const SiteBlock& block) {
  if (block.block->run.kind != "benchmark") return "";
  return block.kept_apart.empty() ? "used" : "kept apart: " + block.kept_apart;
}

// The run's record as the workbench wrote it; null for a run without one.
void AddRecord(const RunRecord* record, ordered_json& entry) {
  // The encoded text is parsed again so that the record nests as JSON instead of appearing as one
  // quoted string. The key is written in either case, so a reader can tell a run without a record
  // by its null.
  entry["record"] = record == nullptr ? ordered_json(nullptr) : ordered_json::parse(EncodeRunRecord(*record));
}

}  // namespace

// One row for each candidate on each machine of a group: 3 candidates on 4 machines make 12 rows.
// The candidate's own values, such as its rank and mean, repeat on all of its machines' rows, so a
// sum over that column counts them several times.
std::string RenderRankingCsv(const SiteModel& model) {
  std::string out;
  // These 17 names and the 17 fields of the row below match by position only; a column is added or
  // moved in both lists together.
  CsvRow({"rank", "candidate", "ranked", "measured_on", "geometric_mean", "mean_low", "mean_high", "told_apart",
          "machine", "page", "state", "ratio", "ratio_low", "ratio_high", "runs", "machine_rank", "group"},
         out);
  for (const RunGroup& group : model.groups) {
    const Ranking& ranking = group.ranking;
    // A group measured on fewer than two machines adds no rows. When no group has two, the file is
    // the header alone.
    if (ranking.columns.size() < 2) continue;
    for (const RankingRow& row : ranking.rows) {
      for (std::size_t c = 0; c < ranking.columns.size(); ++c) {
        // The columns hold indexes into model.machines, while a row's cells are numbered by
        // column. With columns {2, 5}, cell 1 belongs to machine 5.
        const SiteMachine& machine = model.machines[static_cast<std::size_t>(ranking.columns[c])];
        const RankingCell& cell = row.cells[c];
        // A cell without a ratio still gets its row, with its state and empty figures, so that a
        // missing measurement is not read as zero.
        const bool ratio = cell.ratio != nullptr;
        // The candidate's rank and told_apart stay empty when it is unranked, and the three mean
        // fields when it was measured on no machine. The machine's own rank is written only when
        // above 0.
        CsvRow({row.ranked ? std::to_string(row.rank) : "", row.name, row.ranked ? "yes" : "no",
                std::to_string(row.measured_on), row.measured_on > 0 ? Figure(row.mean) : "",
                row.measured_on > 0 ? Figure(row.low) : "", row.measured_on > 0 ? Figure(row.high) : "",
                row.ranked ? (row.told_apart ? "yes" : "no") : "", machine.folder, machine.page,
                kCellStates[static_cast<int>(cell.state)], ratio ? Figure(cell.ratio->median) : "",
                ratio ? Figure(cell.ratio->low) : "", ratio ? Figure(cell.ratio->high) : "",
                ratio ? std::to_string(cell.ratio->runs) : "", cell.rank > 0 ? std::to_string(cell.rank) : "",
                group.label},
               out);
      }
    }
  }
  return out;
}

namespace {

// Builds one group's object for RenderRankingJson, which uses it both at the top level and inside
// "groups". A candidate's cells stand in the order of the machines array, so the two are matched
// by position.
ordered_json RankingJson(const SiteModel& model, const RunGroup& group) {
  const Ranking& ranking = group.ranking;
  ordered_json machines = ordered_json::array();
  for (std::size_t c = 0; c < ranking.columns.size(); ++c) {
    const SiteMachine& machine = model.machines[static_cast<std::size_t>(ranking.columns[c])];
    // measured and ranked_on run parallel to the columns, hence the shared index c.
    machines.push_back({{"folder", machine.folder}, {"tag", machine.tag}, {"page", machine.page},
                        {"measured", ranking.measured[c]}, {"ranked", ranking.ranked_on[c]}});
  }
  ordered_json rows = ordered_json::array();
  for (const RankingRow& row : ranking.rows) {
    ordered_json cells = ordered_json::array();
    for (std::size_t c = 0; c < ranking.columns.size(); ++c) {
      const RankingCell& cell = row.cells[c];
      ordered_json entry = {{"state", kCellStates[static_cast<int>(cell.state)]}};
      // Without a ratio the four keys are left out, where the CSV has empty fields; a reader
      // should test for the key.
      if (cell.ratio != nullptr) {
        entry["ratio"] = cell.ratio->median;
        entry["low"] = cell.ratio->low;
        entry["high"] = cell.ratio->high;
        entry["runs"] = cell.ratio->runs;
      }
      if (cell.rank > 0) entry["rank"] = cell.rank;
      cells.push_back(std::move(entry));
    }
    ordered_json entry = {{"candidate", row.name}, {"ranked", row.ranked}};
    // The comma operator keeps both assignments under the one condition, so told_apart appears
    // only beside a rank. The mean and its bounds below are tied together in the same way.
    if (row.ranked) entry["rank"] = row.rank, entry["told_apart"] = row.told_apart;
    entry["measured_on"] = row.measured_on;
    if (row.measured_on > 0) entry["geometric_mean"] = row.mean, entry["low"] = row.low, entry["high"] = row.high;
    entry["machines"] = std::move(cells);
    rows.push_back(std::move(entry));
  }
  // With fewer than two columns, "ranked" is 0 and "candidates" is empty, in line with the CSV
  // leaving such a group out. Its machines and description are still listed.
  return {{"group", group.label}, {"holds", group.Holds()}, {"schedule", group.ScheduleName()},
          {"timing", group.TimingName()}, {"commit", group.commit}, {"check", group.check},
          {"reference", kReferenceCandidate}, {"ranked", ranking.columns.size() >= 2 ? ranking.ranked : 0},
          {"leader_noise_percent", ranking.leader_noise}, {"machines", std::move(machines)},
          {"candidates", ranking.columns.size() >= 2 ? std::move(rows) : ordered_json::array()}};
}

}  // namespace

// The default group's ranking as the top level, as before groups were
// kept apart, and every group's under "groups".
std::string RenderRankingJson(const SiteModel& model) {
  // Without a group there is no groups[0] to read, so an object with the main keys and empty lists
  // is returned. A reader can then walk "candidates" and "groups" without a special case.
  if (model.groups.empty()) {
    return ordered_json({{"reference", kReferenceCandidate}, {"ranked", 0}, {"machines", ordered_json::array()},
                         {"candidates", ordered_json::array()}, {"groups", ordered_json::array()}})
               .dump(1) +
           "\n";
  }
  // The first group is written twice, here and as the first entry of "groups"; a reader that adds
  // up both counts it double.
  ordered_json out = RankingJson(model, model.groups[0]);
  ordered_json groups = ordered_json::array();
  for (const RunGroup& group : model.groups) groups.push_back(RankingJson(model, group));
  out["groups"] = std::move(groups);
  return out.dump(1) + "\n";
}

// One row for each report line, with the fields of its block repeated on it. A block without lines
// therefore leaves no trace here, while the JSON still lists it.
std::string RenderBlocksCsv(const SiteModel& model) {
  std::string out;
  // The 23 names fall into three runs that are built apart below: 12 from the block, 8 from the
  // line and 3 from the block again. Each part has to keep its own count and order.
  CsvRow({"machine", "file", "block_line", "kind", "date", "time", "iso_date", "version", "compiler_settings",
          "ranking", "commit", "narrowing", "candidate", "line", "align", "sub_bench1", "sub_bench2", "bench",
          "verdict", "state", "group", "machine_id", "processors_allowed"},
         out);
  ForEachBlock(model, [&](const SiteMachine& machine, const SiteBlock& site_block) {
    const ResultsBlock& block = *site_block.block;
    // The block's fields once, then each line's after them.
    std::string run;
    // Quoting is done once for the block, and the finished text is then copied in front of each
    // line.
    CsvRow({machine.folder, Printable(site_block.file->path), std::to_string(block.line), block.run.kind,
            block.run.date, block.run.time, site_block.when ? IsoDateTime(*site_block.when) : "", block.run.version,
            block.run.compiler_settings, RankingUse(site_block), RunCommit(site_block.record),
            RunNarrowing(site_block.record)},
           run);
    // Its line end becomes the comma before each line's own fields.
    run.pop_back();
    // An end of x CR LF loses the LF, and the CR left behind is overwritten, which gives "x,".
    run.back() = ',';
    std::string after;
    // This part keeps the line end that CsvRow gives it, and that is what closes each finished
    // row.
    CsvRow({GroupLabel(model, site_block), machine.identity, std::to_string(site_block.allowed)}, after);
    // The 48 is only an allowance for a line's own fields; a longer line still fits, as the string
    // grows by itself.
    out.reserve(out.size() + block.lines.size() * (run.size() + 48));
    for (const ReportLineFields& line : block.lines) {
      const LineFields fields = FieldsOf(line);
      out += run;
      // The name is the one text of the line that goes through the quoting, as it may hold a
      // comma.
      out += CsvField(line.name);
      out += ',';
      out += std::to_string(line.line);
      // Alignment digits, figures and verdicts hold no comma or quote.
      for (const std::string* field : {&fields.align, &fields.sub_bench1, &fields.sub_bench2, &fields.bench,
                                       &fields.verdict, &fields.state}) {
        // The comma is written even before an empty field. A failed benchmark gives ",,,,,,failed"
        // after its line number: five empty fields, then the state.
        out += ',';
        out += *field;
      }
      out += ',';
      out += after;
    }
  });
  return out;
}

// The outer object is put together by hand and the blocks are dumped one at a time, so only one
// block's tree is in memory at once. Commas and brackets between the blocks are thus this
// function's own task.
std::string RenderBlocksJson(const SiteModel& model) {
  // Block by block into the text: the whole tree of fifty machines' runs,
  // with their records' measurements, would take several times the memory.
  const ordered_json columns = {"candidate", "line", "align", "sub_bench1", "sub_bench2", "bench", "verdict", "state"};
  // The column names are given once for the whole file, which is why the lines can be plain
  // arrays. Their order must match the order in which an entry is filled below.
  std::string out = "{\n \"columns\": " + columns.dump() + ",\n \"blocks\": [";
  bool first = true;
  ForEachBlock(model, [&](const SiteMachine& machine, const SiteBlock& site_block) {
    const ResultsBlock& block = *site_block.block;
    // Each line as [candidate, line, align, SubBench1, SubBench2, Bench,
    // verdict], as "columns" names them: null where the line has no such
    // field.
    ordered_json lines = ordered_json::array();
    for (const ReportLineFields& line : block.lines) {
      const LineFields fields = FieldsOf(line);
      // array() is spelled out so that the list cannot be taken for an object. The align digit
      // goes in as text, while the three figures that follow are numbers.
      ordered_json entry = ordered_json::array({line.name, line.line, fields.align});
      if (line.kind == ReportLineKind::Benchmark) {
        entry.insert(entry.end(), {line.sub_bench1, line.sub_bench2, line.total});
      } else {
        // Three nulls hold the places of the figures, so that the verdict stays at index 6 and the
        // state at index 7 on every line.
        entry.insert(entry.end(), {nullptr, nullptr, nullptr});
      }
      entry.push_back(fields.verdict.empty() ? ordered_json(nullptr) : ordered_json(fields.verdict));
      entry.push_back(fields.state);
      lines.push_back(std::move(entry));
    }
    ordered_json entry = {{"machine", machine.folder}, {"page", machine.page},
                          {"file", Printable(site_block.file->path)}, {"block_line", block.line},
                          {"kind", block.run.kind}, {"date", block.run.date}, {"time", block.run.time}};
    // The key is left out when the block has no parsed time; "date" and "time" carry the run's own
    // text in either case.
    if (site_block.when) entry["iso_date"] = IsoDateTime(*site_block.when);
    entry["version"] = block.run.version;
    entry["compiler_settings"] = block.run.compiler_settings;
    entry["os"] = block.system.os;
    entry["cpu"] = block.system.cpu;
    entry["features"] = block.system.features;
    // Both keys belong to the condition through the comma operator, so a validation block has
    // neither of them.
    if (block.run.kind == "benchmark") entry["ranking"] = RankingUse(site_block), entry["group"] = GroupLabel(model, site_block);
    entry["machine_id"] = machine.identity;
    entry["processors_allowed"] = site_block.allowed;
    AddRecord(site_block.record, entry);
    entry["lines"] = std::move(lines);
    // The separator goes before a block, not after it, so no comma trails the last one. With no
    // blocks the array closes empty and the text is still valid JSON.
    out += first ? "\n" : ",\n";
    first = false;
    out += entry.dump(1);
  });
  return out + "\n ]\n}\n";
}

}  // namespace kestrel::results
