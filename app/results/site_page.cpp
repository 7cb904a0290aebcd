/*
 * Turns a worked-out SiteModel into finished HTML text: one overview page for the whole site and
 * one page per machine. The two render functions at the end create an Html builder, hand it down
 * through the section writers in page order, and take the string out when the page is closed. The
 * section writers leave the model unchanged and share no state beyond that builder, so the order
 * of calls is the order on the page. Links between sections and pages rest on a few helpers for
 * anchors, table ids and machine labels, which both the link and its target have to use. The
 * candidate histories go out as JSON data for the page's script instead of as tables.
 */
#include "app/results/site_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "app/results/relative.h"
#include "app/results/site_assets.h"
#include "app/results/text_table.h"
#include "benchmark/spread.h"
#include "catalogue/catalogue.h"
#include "report/run_record.h"
#include "sysinfo/cpu_features.h"

namespace kestrel::results {

namespace {

namespace fs = std::filesystem;

// The author colours of kestrel-results plot, so that a candidate has the
// same colour in a chart and on the site.
constexpr const char* kAuthorColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                          "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"};

// A result longer than 63 characters is cut by snprintf, not overrun. Fixed(2.0 / 3, 3) gives
// "0.667".
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A number as a sort key or a JSON value: plain digits for whole numbers.
std::string Number(double value) {
  // Ten significant digits are kept: 12 becomes "12" and 0.5 becomes "0.5", but a whole number of
  // more than ten digits turns into exponent form. Run dates have fourteen digits, which is why
  // DateCell writes its key with std::to_string.
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Text as a JSON string inside a <script> element: besides the quotes and
// control bytes, < is escaped, so that no "</script>" in a file's text can
// end the element.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, the bytes of a non-ASCII UTF-8 character are negative and would pass
    // the test below 0x20; as unsigned values they are 0x80 or more and go through unchanged.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || c == '<' || c == '>' || c == '&') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Only a count of exactly 1 takes the singular, so an empty list reads "0 runs".
std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Collects a page in one string. Raw takes markup as it is, Text escapes what it is given, and the
// rest are built on these two, so a caller has to know which kind of string it holds: text from a
// results file goes through Text or Cell. The writing methods return the builder, so that a cell
// can be chained from opening tag to closing tag.
class Html {
 public:
  Html& Raw(const std::string& text) {
    out_ += text;
    return *this;
  }
  Html& Text(const std::string& text) {
    out_ += EscapeHtml(text);
    return *this;
  }
  // <td> with text; numeric cells carry the number they sort by.
  Html& Cell(const std::string& text) { return Raw("<td>").Text(text).Raw("</td>"); }
  // A cell whose text is the number itself needs no separate sort key.
  Html& NumberCell(const std::string& text, double value) {
    // "12" with the value 12 needs no key, while "12 (3 in G1)" gets data-v="12". Raw is enough in
    // the first case, because the text has just been found equal to digits made by Number.
    if (text == Number(value)) return Raw("<td class=\"n\">").Raw(text).Raw("</td>");
    return Raw("<td class=\"n\" data-v=\"" + Number(value) + "\">").Text(text).Raw("</td>");
  }
  // The empty key marks a cell without a value, the same mark DateCell uses for a date it cannot
  // read.
  Html& EmptyNumberCell() { return Raw("<td class=\"n\" data-v=\"\"></td>"); }
  // A date sorts as a date, shows as ISO 8601 and keeps the file's own text
  // on hover; a date that cannot be read shows as it is and sorts last.
  Html& DateCell(const SiteBlock& block) {
    const std::string own = block.block->run.date + " " + block.block->run.time;
    if (!block.when && block.ambiguous_date) {
      return Raw("<td data-v=\"\" class=\"ambiguous\" title=\"day and month may be either way round: shown as "
                 "written\">").Text(own).Raw(" (ambiguous)</td>");
    }
    if (!block.when) return Raw("<td data-v=\"\">").Text(own).Raw("</td>");
    // The key is the whole YYYYMMDDhhmmss number. Through Number, 20261222183005 would be cut to
    // ten significant digits and lose its minutes and seconds.
    return Raw("<td data-v=\"" + std::to_string(*block.when) + "\"><time title=\"").Text(own).Raw("\">")
        .Text(IsoDateTime(*block.when)).Raw("</time></td>");
  }
  // Column headings already made HTML.
  Html& HeadHtml(const std::vector<std::string>& cells, const std::string& id) {
    // Opens a wrapper, a table and its body, which Foot closes; the rows belong between the two
    // calls. The id goes in unescaped, so it has to be a plain one made by the caller, and the
    // Filter of the table has to be given the same id.
    Raw("<div class=\"wide\"><table class=\"sortable\" id=\"" + id + "\"><thead><tr>");
    for (const std::string& cell : cells) Raw("<th>").Raw(cell).Raw("</th>");
    return Raw("</tr></thead><tbody>\n");
  }
  Html& Head(const std::vector<std::string>& names, const std::string& id) {
    std::vector<std::string> cells;
    // Escaping happens here once, because HeadHtml writes its cells as they are. Headings that
    // contain links have to go to HeadHtml directly.
    for (const std::string& name : names) cells.push_back(EscapeHtml(name));
    return HeadHtml(cells, id);
  }
  Html& Foot() { return Raw("</tbody></table></div>\n"); }
  Html& Filter(const std::string& table, const std::string& what) {
    return Raw("<input type=\"search\" class=\"filter\" data-table=\"" + table + "\" placeholder=\"Filter " +
               what + "\" aria-label=\"Filter " + what + "\">\n");
  }
  // Moves the page out instead of copying it, so this is the last call on a builder; what the
  // builder holds afterwards is not to be relied on.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// The page head with the style, and the script at the end of the body.
void WriteHead(const std::string& title, Html& h) {
  // Leaves the body element open; WriteEnd closes it, so the two calls frame the content of a
  // page. The style and script are inline because the policy set here blocks loading them from
  // elsewhere: a linked style sheet, script or web font added to a page would not load.
  h.Raw("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n"
        "<meta name=\"generator\" content=\"kestrel-results site\">\n"
        // Nothing may be fetched: the pages are whole by themselves.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
        "script-src 'unsafe-inline'; img-src data:\">\n<title>");
  h.Text(title).Raw("</title>\n<style>").Raw(kSiteStyle).Raw("</style></head>\n<body>\n");
}

// The script is written unescaped, since a browser does not decode entities inside a script
// element. The text of kSiteScript must therefore not contain a closing script tag, which would
// end the element early.
void WriteEnd(Html& h) { h.Raw("<script>").Raw(kSiteScript).Raw("</script>\n</body></html>\n"); }

// "M3 fleet/host-c": a machine's column heading.
std::string MachineLabel(const SiteModel& model, std::size_t m) {
  // The number is the position in SiteModel::machines plus one, so index 2 is "M3". The result is
  // plain text with the folder unescaped and has to be written through Text or EscapeHtml.
  std::string label = "M";
  return label.append(std::to_string(m + 1)).append(" ").append(model.machines[m].folder);
}

// The result is finished markup, unlike that of MachineLabel: it goes to Raw or HeadHtml, as Text
// would show the tags to the reader.
std::string MachineLink(const SiteModel& model, std::size_t m) {
  return "<a href=\"" + EscapeHtml(model.machines[m].page) + "\">" + EscapeHtml(MachineLabel(model, m)) + "</a>";
}

// A ratio's cell colour: green for the fastest of the table through yellow
// to red for the slowest, on a logarithmic scale, light enough to print.
std::string HeatColour(double ratio, double low, double high) {
  // Hue 120 is green, 60 yellow and 0 red. With low 0.5 and high 2, a ratio of 1 lies halfway on
  // the logarithmic scale, so share is 0.5 and the hue 60. When low and high are equal, share
  // stays 0 and the cell is green, which also avoids dividing by zero. The ratios have to be above
  // zero for the logarithm.
  double share = 0;
  if (high > low) share = (std::log(ratio) - std::log(low)) / (std::log(high) - std::log(low));
  return "hsl(" + Fixed(120 * (1 - share), 0) + ",65%,78%)";
}

std::string Percent(double value) { return Fixed(value, 1) + " %"; }

// What the figures mean, on every page.
void WriteLegend(Html& h) {
  // The limits of 3 % and 5 % are typed into this text, while the grades come from kTrustFair and
  // kTrustPoor; a change of those constants has to be made here as well. The same holds for the 3
  // % in the introduction that WriteRanking writes.
  h.Raw("<details class=\"legend-box\" id=\"legend\"><summary>How to read the figures</summary><dl>\n"
        "<dt>Score</dt><dd>SubBench1 is the fastest of ten runs over 122 short strings (210000 passes), in "
        "units of 1/240 s; SubBench2 the fastest of ten runs over 1000 strings of up to 171 bytes (22000 "
        "passes), in units of 1/200 s; Bench is their sum. Lower is faster.</dd>\n"
        "<dt>Ratio</dt><dd>A candidate's Bench divided by the Bench of ");
  h.Text(kReferenceCandidate);
  h.Raw(" in the same run: below 1 is faster than the reference. Raw scores of two machines cannot be compared; "
        "ratios can.</dd>\n"
        "<dt>Spread</dt><dd>100 &times; |a &minus; b| &divide; their mean, between the lowest and the highest "
        "of several measurements. &plusmn; beside a ratio is half the spread of its ratios over that machine's "
        "runs; beside a mean, the range is its lowest and highest ratio across the machines.</dd>\n"
        "<dt>Trust</dt><dd>How far a machine's runs agree: the 90th percentile of the candidates' spreads "
        "between runs, and the largest spread among its ten fastest candidates, with the median beside them. "
        "Green up to 3 %, amber up to 5 %, red above: a ranking closer than that is not reliable there.</dd>\n"
        "<dt>Copies</dt><dd>Each candidate is built in four alignment copies (_a to _d), whose code starts at "
        "different addresses; the digit in brackets is the last hexadecimal digit of that address. Copies that "
        "differ show how much alignment alone moves a score on that machine.</dd>\n"
        "<dt>Stability</dt><dd>The workbench's own summary of a run: the spread between its two passes, and "
        "what of it the machine's drift explains.</dd>\n"
        "</dl></details>\n");
}

void WriteList(const char* id, const char* heading, const std::vector<std::string>& items, Html& h) {
  // An empty list leaves out the whole section with its id. RenderSitePage writes its links to
  // #problems and #notes under the same condition, so no link points to a missing section.
  if (items.empty()) return;
  h.Raw(std::string("<section id=\"") + id + "\"><h2>" + heading + "</h2><ul class=\"problems\">\n");
  for (const std::string& item : items) h.Raw("<li>").Text(Printable(item)).Raw("</li>\n");
  h.Raw("</ul></section>\n");
}

void WriteTrustCell(const SiteMachine& machine, Html& h) {
  if (!machine.trust) {
    // Three reasons for having no trust figure: a single run in the default group, which has
    // nothing to be compared with; no Benchmark All whatsoever; or runs that all belong to other
    // groups.
    const char* why = machine.used_runs == 1 ? "one run" : machine.benchmarks.empty() ? "no run" : "no run ranked";
    h.Raw("<td data-v=\"\">").Text(why).Raw("</td>");
    return;
  }
  const MachineTrust& t = *machine.trust;
  // The grade doubles as the class that colours the cell. The sort key is the larger of p90 and
  // the leaders' largest spread, the same figure the grade is judged by, so that sorting the
  // column keeps cells of one grade together.
  h.Raw("<td class=\"trust " + t.Grade() + "\" data-v=\"" + Number(std::max(t.p90, t.leaders_largest)) +
        "\" title=\"largest of all: ");
  h.Text(Percent(t.largest) + " (" + t.largest_name + ")").Raw("\">");
  h.Text("p90 " + Percent(t.p90) + ", top 10 up to " + Percent(t.leaders_largest) + ", median " + Percent(t.median) +
         " over " + Plural(static_cast<std::size_t>(t.runs), "run", "runs"));
  h.Raw("</td>");
}

// The workbench's own summary of the machine's latest Benchmark All: the
// spread between its two passes, drift-corrected where the run measured its
// drift; the whole summary on hover.
void WriteStabilityCell(const SiteMachine& machine, Html& h) {
  // Benchmarks are stored oldest first, so the last element is the latest run. It is taken
  // whatever its group, whereas the trust cell beside it covers the default group.
  const RunRecord* record = machine.benchmarks.empty() ? nullptr : machine.benchmarks.back().record;
  if (record == nullptr || !record->stability) {
    h.Raw("<td class=\"unknown\" data-v=\"\">").Text(machine.benchmarks.empty() ? "" : "unknown").Raw("</td>");
    return;
  }
  const RunStability& stability = *record->stability;
  // Both figures switch together: with a measured drift the corrected median and largest are
  // shown, otherwise the raw spreads. Mixing the two kinds in one cell would make the column
  // impossible to compare, hence the "(drift-corrected)" mark.
  const double median = stability.drift ? stability.corrected_median : stability.median_spread;
  const double largest = stability.drift ? stability.corrected_largest : stability.largest_spread;
  std::string lines;
  for (const std::string& line : stability.lines) lines += (lines.empty() ? "" : "\n") + Printable(line);
  h.Raw("<td data-v=\"" + Number(median) + "\" title=\"").Text(lines).Raw("\">");
  h.Text("median " + Percent(median) + ", largest " + Percent(largest) + (stability.drift ? " (drift-corrected)" : ""));
  h.Raw("</td>");
}

// Writes one row per machine in model order, which is what makes M1, M2 and so on agree with the
// labels used elsewhere. The cells of a row have to follow the order of the headings given to
// Head.
void WriteMachines(const SiteModel& model, Html& h) {
  h.Raw("<section id=\"machines\"><h2>Machines</h2>\n<p class=\"method\">A machine is a host: the one its run "
        "records name, whatever folder its files were gathered into and however its runs were pinned; for runs "
        "without a record, the folder of its results files together with the processor (without the processor "
        "counts, which change with pinning). M1, M2, ... open its page. Processors: what the host has (from its "
        "records; without them, the most any run was allowed), and what its runs were allowed where that "
        "differs. Trust is how far its Benchmark All runs of the default group, G1, agree (see <a href=\"#legend\">How "
        "to read the figures</a>).</p>\n");
  h.Filter("machines-table", "machines");
  h.Head({"Machine", "Folder", "Tag", "Processor", "Clock", "Processors", "Operating system", "Validate All",
          "Benchmark All", "Last run", "Trust", "Stability of the last Benchmark All"},
         "machines-table");
  for (std::size_t m = 0; m < model.machines.size(); ++m) {
    const SiteMachine& machine = model.machines[m];
    h.Raw("<tr><td><a href=\"").Text(machine.page).Raw("\">M" + std::to_string(m + 1) + "</a></td>");
    h.Cell(machine.folder).Cell(machine.tag).Cell(machine.cpu).Cell(machine.clock);
    // What the host has, and what its runs were allowed (the counts of the
    // processor text) where that differs.
    std::string processors = std::to_string(machine.processors);
    // A host of 64 processors whose runs were allowed 8 to 16 reads "64; runs allowed 8–16"; if
    // all were allowed 8 it reads "64; runs allowed 8", and if all were allowed 64 just "64". The
    // sort key is the host's count in each case.
    if (machine.least_allowed != machine.processors || machine.most_allowed != machine.processors) {
      processors += "; runs allowed " + std::to_string(machine.least_allowed);
      if (machine.most_allowed != machine.least_allowed) processors += "–" + std::to_string(machine.most_allowed);
    }
    h.NumberCell(processors, machine.processors);
    h.Cell(machine.os);
    h.NumberCell(std::to_string(machine.validations.size()), static_cast<double>(machine.validations.size()));
    std::string runs = std::to_string(machine.benchmarks.size());
    // A machine without benchmark runs has 0 on both sides and skips this branch. That matters
    // because model.groups can be empty then, and groups[0] would not exist.
    if (machine.used_runs != static_cast<int>(machine.benchmarks.size())) {
      runs += " (" + std::to_string(machine.used_runs) + " in " + model.groups[0].label + ")";
    }
    h.NumberCell(runs, static_cast<double>(machine.benchmarks.size()));
    // The pointer is used without a check, so a machine in the model needs to have at least one
    // block.
    h.DateCell(*machine.last);
    WriteTrustCell(machine, h);
    WriteStabilityCell(machine, h);
    h.Raw("</tr>\n");
  }
  h.Foot().Raw("</section>\n");
}

// The index is the candidate's number in SiteModel::panels. The ranking, the validation matrix and
// the machine pages build their links with this function, and WriteCandidates gives its panels
// their ids with it.
std::string CandidateAnchor(std::size_t index) { return "c-" + std::to_string(index); }

// A cell without a usable ratio says why and returns with an empty sort key; what follows the
// switch is for Measured alone. A candidate that failed validation may still carry a ratio, but
// its figure is not shown here and goes into the history data instead.
void WriteRankingCell(const RankingRow& row, const RankingCell& cell, double low, double high, Html& h) {
  switch (cell.state) {
    case CellState::Failed:
      h.Raw("<td class=\"n Failed\" data-v=\"\">Failed</td>");
      return;
    case CellState::FailedValidation:
      h.Raw("<td class=\"n Failed\" data-v=\"\">Failed validation</td>");
      return;
    case CellState::OtherVersion:
      h.Raw("<td class=\"n OtherVersion\" data-v=\"\">other version</td>");
      return;
    case CellState::NotRun:
      h.Raw("<td class=\"n NotRun\" data-v=\"\">not run</td>");
      return;
    case CellState::Measured:
      break;
  }
  const MachineRatio& ratio = *cell.ratio;
  h.Raw("<td class=\"n\" data-v=\"" + Number(ratio.median) + "\"");
  // The low and high passed in span the ranked rows only, so a ratio of an unranked row could fall
  // outside the scale; such cells stay uncoloured.
  if (row.ranked) h.Raw(" style=\"background:" + HeatColour(ratio.median, low, high) + "\"");
  h.Raw(">" + Fixed(ratio.median, 3));
  // Half the spread goes on each side. Ratios from 0.90 to 0.94 have a spread of 100 × 0.04 /
  // 0.92, about 4.3 %, shown as ±2.2 %. With a single run there is nothing to compare, and the
  // mark is left out.
  if (ratio.runs > 1) h.Raw(" <small class=\"pm\">&plusmn;" + Fixed(ratio.Spread() / 2, 1) + " %</small>");
  if (cell.rank > 0) h.Raw(" <small>#" + std::to_string(cell.rank) + "</small>");
  h.Raw("</td>");
}

std::string Where(const SiteBlock& block) {
  return Printable(block.file->path) + ":" + std::to_string(block.block->line);
}

// The group's runs on one machine, or on every machine, as FILE:LINE.
std::vector<std::string> GroupRuns(const SiteModel& model, int group, std::optional<std::size_t> machine = {}) {
  // Without a machine given, the runs of all machines are collected, machine by machine and oldest
  // first within each. The strings come back printable but not yet escaped for HTML.
  std::vector<std::string> runs;
  for (std::size_t m = 0; m < model.machines.size(); ++m) {
    if (machine && *machine != m) continue;
    for (const SiteBlock& block : model.machines[m].benchmarks) {
      if (block.group == group) runs.push_back(Where(block));
    }
  }
  return runs;
}

std::string RunsText(const std::vector<std::string>& runs) {
  // Keeps a note readable when a group has many runs: six runs are written as the first four
  // followed by " and 2 more".
  constexpr std::size_t kShown = 4;
  std::string text;
  for (std::size_t i = 0; i < runs.size() && i < kShown; ++i) text += (i == 0 ? "" : ", ") + runs[i];
  if (runs.size() > kShown) text += " and " + std::to_string(runs.size() - kShown) + " more";
  return text;
}

// Links to a group come from the table of groups and, with "index.html" in front, from the run
// tables of the machine pages; they hit their target only while both use this name.
std::string GroupAnchor(const RunGroup& group) { return "group-" + group.label; }
// The numbering follows the group labels, so index 1 is "ranking-table-g2" for G2, while the
// default group's table keeps the name without a number.
std::string RankingTableId(std::size_t g) { return g == 0 ? "ranking-table" : "ranking-table-g" + std::to_string(g + 1); }

// The groups of runs, what each holds and what sets it apart from the
// default one.
void WriteGroups(const SiteModel& model, Html& h) {
  if (model.groups.empty()) return;
  h.Raw("<p class=\"method\">Runs are ranked only with runs like them: the same candidates held, schedule, timing, "
        "commit and check. Each such group is ranked on its own; ");
  h.Text(model.groups[0].label).Raw(", measured on the most machines (then the most recent), is open below, and a "
                                    "group's name opens its ranking.</p>\n");
  h.Head({"Group", "Holds", "Schedule", "Timing", "Commit", "Check", "Machines", "Runs", "Ranked",
          "Differs from " + model.groups[0].label},
         "groups-table");
  for (std::size_t g = 0; g < model.groups.size(); ++g) {
    const RunGroup& group = model.groups[g];
    h.Raw("<tr><td><a href=\"#" + GroupAnchor(group) + "\">").Text(group.label).Raw("</a></td>");
    h.Cell(Printable(group.Holds())).Cell(group.ScheduleName()).Cell(group.TimingName());
    // An unrecorded run and a recorded one without a commit both read "unknown". The check below
    // differs: when a record exists and its check is empty, that is known to be "none".
    h.Cell(!group.recorded ? "unknown (no record)" : group.commit.empty() ? "unknown" : Printable(group.commit));
    h.Cell(group.recorded ? (group.check.empty() ? "none" : Printable(group.check)) : "unknown");
    h.NumberCell(std::to_string(group.machines.size()), static_cast<double>(group.machines.size()));
    h.NumberCell(std::to_string(group.runs), group.runs);
    const Ranking& ranking = group.ranking;
    // Two columns is the least a ranking across machines can have. WriteGroupRanking and the
    // status in WriteCandidates use the same limit, and the three have to agree, or a panel would
    // show a rank that the ranking section does not.
    if (ranking.columns.size() >= 2) {
      h.NumberCell(std::to_string(ranking.ranked) + " of " + std::to_string(ranking.rows.size()), ranking.ranked);
    } else {
      h.Raw("<td class=\"unknown\" data-v=\"\">not ranked</td>");
    }
    h.Cell(g == 0 ? "" : Printable(group.DiffersFrom(model.groups[0])));
    h.Raw("</tr>\n");
  }
  h.Foot();
}

// Writes one group's folding box: a summary line, then notes on why machines or the whole group
// are missing from the ranking, then the table if there is one. The default group, index 0, starts
// opened. Each way out has to close the details element, or the following groups would end up
// nested inside it.
void WriteGroupRanking(const SiteModel& model, std::size_t g, const std::map<std::string, std::size_t>& anchors,
                       Html& h) {
  const RunGroup& group = model.groups[g];
  const Ranking& ranking = group.ranking;
  const std::size_t columns = ranking.columns.size();
  h.Raw("<details class=\"group\" id=\"" + GroupAnchor(group) + "\"" + (g == 0 ? " open" : "") + "><summary>");
  h.Text(group.label + ": " + Printable(group.Holds()) + ", schedule " + group.ScheduleName() + ", timing " +
         group.TimingName() + "; " + Plural(group.machines.size(), "machine", "machines") + ", " +
         Plural(static_cast<std::size_t>(group.runs), "run", "runs"));
  h.Raw("</summary>\n");
  if (columns < 2) {
    std::vector<std::string> with;
    for (int m : ranking.columns) with.push_back(MachineLabel(model, static_cast<std::size_t>(m)));
    h.Raw("<p class=\"note\">Not ranked: a ranking across machines needs runs of ").Text(group.label);
    h.Raw(" holding ").Text(kReferenceCandidate).Raw(" on at least two machines; ");
    // Fewer than two columns means none or exactly one here, so the first label is also the only
    // one, and the runs are listed for that machine alone.
    if (with.empty()) {
      h.Raw("none of its runs holds it (").Text(RunsText(GroupRuns(model, static_cast<int>(g)))).Raw(").</p>\n");
    } else {
      h.Text("only " + with.front() + " has them (" +
             RunsText(GroupRuns(model, static_cast<int>(g), static_cast<std::size_t>(ranking.columns.front()))) + ").");
      h.Raw("</p>\n");
    }
  }
  std::string without;
  for (std::size_t m : group.machines) {
    // The figures run parallel to SiteModel::machines, so the machine index from the group's set
    // can be used directly.
    if (group.figures[m].has_reference) continue;
    without += (without.empty() ? "" : "; ") + MachineLabel(model, m) + " (" +
               RunsText(GroupRuns(model, static_cast<int>(g), m)) + ")";
  }
  // With no column at all, the note above has already listed the group's runs as lacking the
  // reference, and a second list would repeat it.
  if (!without.empty() && columns >= 1) {
    h.Raw("<p class=\"note\">Left out of the ranking, for want of a Benchmark All holding ");
    h.Text(kReferenceCandidate).Raw(": ").Text(without).Raw(".</p>\n");
  }
  if (columns < 2 || ranking.rows.empty()) {
    h.Raw("</details>\n");
    return;
  }
  // Finds the colour scale over the ranked rows. Zero stands for "nothing seen yet", which works
  // because a ratio is above zero: after 0.8, 1.2 and 0.7, low is 0.7 and high 1.2. A ranked row
  // has a ratio on each column, so cell.ratio can be followed without a check; for unranked rows
  // that would not hold.
  double low = 0, high = 0;
  for (const RankingRow& row : ranking.rows) {
    if (!row.ranked) continue;
    for (const RankingCell& cell : row.cells) {
      low = low == 0 ? cell.ratio->median : std::min(low, cell.ratio->median);
      high = std::max(high, cell.ratio->median);
    }
  }
  std::vector<std::string> heads{"Candidate", "Rank", "Geometric mean"};
  for (std::size_t c = 0; c < columns; ++c) {
    heads.push_back(MachineLink(model, static_cast<std::size_t>(ranking.columns[c])) + "<br><small>" +
                    std::to_string(ranking.measured[c]) + " measured, " + std::to_string(ranking.ranked_on[c]) +
                    " ranked</small>");
  }
  const std::string id = RankingTableId(g);
  h.Filter(id, "candidates");
  h.HeadHtml(heads, id);
  for (const RankingRow& row : ranking.rows) {
    h.Raw(row.ranked ? "<tr>" : "<tr class=\"unranked\">");
    // at throws for a name without a panel, so a candidate in a ranking has to be present in
    // SiteModel::panels.
    h.Raw("<td><a href=\"#" + CandidateAnchor(anchors.at(row.name)) + "\">").Text(row.name).Raw("</a></td>");
    if (row.ranked) {
      h.Raw("<td class=\"n\" data-v=\"" + std::to_string(row.rank) + "\">" + std::to_string(row.rank) + " of " +
            std::to_string(ranking.ranked) + (row.told_apart ? "" : " <span title=\"not told apart from #1\">&asymp;</span>"));
      if (!row.disagreements.empty()) {
        std::string where;
        // The stored numbers are column positions in this ranking, not machine numbers, so they
        // pass through ranking.columns to reach the machine. With columns {0, 3}, position 1 is
        // machine index 3 and is labelled M4.
        for (std::size_t c : row.disagreements) {
          where += (where.empty() ? "" : ", ") + std::string("#") + std::to_string(row.cells[c].rank) + " on " +
                   MachineLabel(model, static_cast<std::size_t>(ranking.columns[c]));
        }
        h.Raw(" <span class=\"disagrees\" title=\"ranked more than " + std::to_string(kRankDisagreement) +
              " places apart on some machine\">&#8597; ").Text(where).Raw("</span>");
      }
      h.Raw("</td>");
    } else {
      h.Raw("<td class=\"unranked-why\" data-v=\"\">unranked: measured on " + std::to_string(row.measured_on) + " of " +
            std::to_string(columns) + "</td>");
    }
    // Unranked candidates show a mean as well, taken over the machines that did measure them. The
    // range needs two machines; with one it would repeat the mean twice.
    if (row.measured_on > 0) {
      h.Raw("<td class=\"n\" data-v=\"" + Number(row.mean) + "\">" + Fixed(row.mean, 3));
      if (row.measured_on > 1) h.Raw(" <small>" + Fixed(row.low, 3) + "&ndash;" + Fixed(row.high, 3) + "</small>");
      h.Raw("</td>");
    } else {
      h.EmptyNumberCell();
    }
    for (const RankingCell& cell : row.cells) WriteRankingCell(row, cell, low, high, h);
    h.Raw("</tr>\n");
  }
  h.Foot().Raw("</details>\n");
}

void WriteRanking(const SiteModel& model, const std::map<std::string, std::size_t>& anchors, Html& h) {
  h.Raw("<section id=\"ranking\"><h2>Ranking across machines</h2>\n<p class=\"method\">Each total is divided "
        "by the total of the reference ");
  h.Text(kReferenceCandidate);
  h.Raw(" in the same Benchmark All (the median of these ratios over a machine's runs; where a run's record holds "
        "its unrounded measurements, those), and candidates are ranked by the geometric mean of their ratios over "
        "the machines (lower is faster), the range across the machines beside it. Only candidates measured and "
        "passing validation (their own latest verdict) on every machine of the ranking are ranked; the others follow "
        "unranked, each cell saying why. #n is the rank on that machine among the ranked, equal ratios sharing a "
        "rank; &#8597; names a machine where a candidate ranks more than " +
        std::to_string(kRankDisagreement) +
        " places from its rank. &asymp; marks a candidate not told apart from #1: its mean lies within the larger "
        "of 3 % and the largest spread between runs of either on any machine, or on some machine it is not behind "
        "#1 by more than that.</p>\n");
  // Returning here is what lets the calls below rely on groups[0], the group the others are
  // compared with.
  if (model.groups.empty()) {
    h.Raw("<p class=\"note\">Not enough data: no Benchmark All run.</p>\n</section>\n");
    return;
  }
  WriteGroups(model, h);
  for (std::size_t g = 0; g < model.groups.size(); ++g) WriteGroupRanking(model, g, anchors, h);
  h.Raw("</section>\n");
}

void WriteVerdictCell(const Verdict* verdict, Html& h) {
  // No verdict gives a blank cell, so that a candidate the machine has not validated is not
  // mistaken for a failed one.
  if (verdict == nullptr) {
    h.Raw("<td></td>");
    return;
  }
  const SiteBlock& run = *verdict->run;
  h.Raw(verdict->passed ? "<td class=\"Passed\"" : "<td class=\"Failed\"").Raw(" title=\"");
  h.Text("Validate All of " + (run.when ? IsoDateTime(*run.when) : run.block->run.date + " " + run.block->run.time) +
         ", " + Where(run));
  h.Raw("\">").Raw(verdict->passed ? "Passed" : "Failed").Raw("</td>");
}

// A candidate's name, leading to its panel on the overview when it has one.
void CandidateCell(const std::string& name, const std::map<std::string, std::size_t>& anchors,
                   const std::string& page, Html& h) {
  // SiteModel::panels covers the candidates of benchmark runs, so one that was only validated has
  // no panel and its name is written without a link. An empty page makes a link within the same
  // page, "#c-5"; "index.html" leads there from a machine page.
  const auto found = anchors.find(name);
  if (found == anchors.end()) {
    h.Cell(name);
    return;
  }
  h.Raw("<td><a href=\"" + page + "#" + CandidateAnchor(found->second) + "\">").Text(name).Raw("</a></td>");
}

void WriteValidation(const SiteModel& model, const std::map<std::string, std::size_t>& anchors, Html& h) {
  const ValidationMatrix& matrix = model.validation;
  h.Raw("<section id=\"validation\"><h2>Validation across machines</h2>\n<p class=\"method\">Each candidate's own "
        "latest verdict on each machine, from any Validate All that held it, narrowed or not (its run on hover): a "
        "failure stands until a later run of that candidate passes. Candidates that failed anywhere come first.</p>\n");
  if (matrix.columns.empty()) {
    h.Raw("<p class=\"note\">No machine has a Validate All run.</p></section>\n");
    return;
  }
  std::vector<std::string> heads{"Candidate"};
  for (int m : matrix.columns) heads.push_back(MachineLink(model, static_cast<std::size_t>(m)));
  h.Filter("validation-table", "candidates");
  h.HeadHtml(heads, "validation-table");
  for (const ValidationRow& row : matrix.rows) {
    // The verdicts of a row stand in the order of matrix.columns, including null entries, so the
    // cells fall under the right headings without a lookup.
    h.Raw(row.failed_somewhere ? "<tr class=\"failed\">" : "<tr>");
    CandidateCell(row.name, anchors, "", h);
    for (const Verdict* verdict : row.verdicts) WriteVerdictCell(verdict, h);
    h.Raw("</tr>\n");
  }
  h.Foot().Raw("</section>\n");
}

int AuthorIndex(const SiteModel& model, const std::string& name) {
  // A binary search, so the authors have to be sorted. For a code that is not in the list it
  // returns the place where the code would be inserted, possibly one past the end, and WriteChart
  // uses the result as an index; the list therefore has to hold the author of each charted
  // candidate.
  const auto found = std::lower_bound(model.authors.begin(), model.authors.end(), ExtractAuthorCode(name));
  return static_cast<int>(found - model.authors.begin());
}

std::string AuthorColour(int author) {
  // There are eight colours and they repeat: the author at index 8 gets the same one as the author
  // at index 0.
  return kAuthorColours[author % (sizeof kAuthorColours / sizeof kAuthorColours[0])];
}

// The latest Benchmark All as horizontal bars, fastest on top, scaled to
// the width of its box.
void WriteChart(const SiteModel& model, const ResultsBlock& block, Html& h) {
  std::vector<const ReportLineFields*> bars;
  std::vector<std::string> failed;
  std::set<std::string> seen;
  for (const ReportLineFields& line : block.lines) {
    // Both tests share one set, so the first line of a name decides whether the candidate becomes
    // a bar or a failure. The kind is checked before the insert, which keeps lines of other kinds
    // from claiming a name.
    if (line.kind == ReportLineKind::BenchmarkFailure && seen.insert(line.name).second) failed.push_back(line.name);
    if (line.kind == ReportLineKind::Benchmark && seen.insert(line.name).second) bars.push_back(&line);
  }
  // Stable, so candidates with equal totals keep the order of the results file and the chart comes
  // out the same each time.
  std::stable_sort(bars.begin(), bars.end(), [](auto* a, auto* b) { return a->total < b->total; });
  // Starting at 1 keeps the division below defined when there are no bars or the totals are zero.
  long long largest = 1;
  for (const ReportLineFields* bar : bars) largest = std::max(largest, bar->total);
  // All measures are in viewBox units: 190 for the names, 520 for the longest bar and 60 for the
  // score behind it make a width of 770. Ten bars need a height of 2 × 4 + 10 × 15 = 158.
  constexpr int kRow = 15, kLabel = 190, kBars = 520, kTop = 4;
  const int width = kLabel + kBars + 60;
  const int height = kTop * 2 + kRow * static_cast<int>(bars.size());
  h.Raw("<figure class=\"chart\"><svg class=\"chart\" role=\"img\" viewBox=\"0 0 " + std::to_string(width) + " " +
        std::to_string(height) + "\" style=\"min-width:" + std::to_string(width) +
        "px\" preserveAspectRatio=\"xMinYMin meet\" aria-label=\"Bench score per candidate\">\n");
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const ReportLineFields& bar = *bars[i];
    const int y = kTop + kRow * static_cast<int>(i);
    // With a largest total of 2000, a total of 1000 gives a bar of 260 units, and its score is
    // written at 190 + 260 + 3 = 453.
    const double length = static_cast<double>(bar.total) / static_cast<double>(largest) * kBars;
    h.Raw("<text x=\"" + std::to_string(kLabel - 4) + "\" y=\"" + std::to_string(y + 11) +
          "\" text-anchor=\"end\">").Text(bar.name).Raw("</text>");
    h.Raw("<rect x=\"" + std::to_string(kLabel) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"" +
          Fixed(length, 1) + "\" height=\"" + std::to_string(kRow - 3) + "\" fill=\"" +
          AuthorColour(AuthorIndex(model, bar.name)) + "\"/>");
    h.Raw("<text x=\"" + Fixed(kLabel + length + 3, 1) + "\" y=\"" + std::to_string(y + 11) + "\">" +
          std::to_string(bar.total) + "</text>\n");
  }
  h.Raw("</svg>\n<figcaption class=\"legend\">");
  // The set names an author once in the legend however many bars there are, in the order of the
  // authors list and not in that of the bars.
  std::set<int> shown;
  for (const ReportLineFields* bar : bars) shown.insert(AuthorIndex(model, bar->name));
  for (int author : shown) {
    h.Raw("<span><i style=\"background:" + AuthorColour(author) + "\"></i>").Text(model.authors[author]).Raw("</span>");
  }
  h.Raw("</figcaption></figure>\n");
  if (!failed.empty()) {
    std::string names;
    for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
    h.Raw("<p class=\"note\">Failed in this run: ").Text(names).Raw("</p>\n");
  }
}

// Commit, narrowing and stability summary of a run, as its record has them.
void WriteRecordCells(const RunRecord* record, Html& h) {
  // Each path through this function writes exactly three cells. WriteRuns counts on that, as its
  // "Processors allowed" cell follows directly and would otherwise slide under another heading.
  if (record == nullptr) {
    h.Raw("<td class=\"unknown\">unknown</td><td class=\"unknown\">unknown</td>"
          "<td class=\"unknown\">unknown: no record of this run</td>");
    return;
  }
  if (record->commit.empty()) {
    h.Raw("<td class=\"unknown\">unknown</td>");
  } else {
    // The commit's first twelve digits, as git shows it, the whole on hover.
    const std::size_t modified = record->commit.find("-modified");
    std::string shown = record->commit.substr(0, std::min<std::size_t>(12, modified));
    if (modified != std::string::npos) shown += "-modified";
    h.Raw("<td><code title=\"").Text(Printable(record->commit)).Raw("\">").Text(Printable(shown)).Raw("</code></td>");
  }
  const std::string catalogue = std::to_string(record->candidates) + " candidates";
  h.Cell(record->narrowing.empty() ? "whole catalogue (" + catalogue + ")"
                                   : Printable(record->narrowing) + " (" + catalogue + ")");
  if (!record->stability) {
    // A missing summary is worth a word for a benchmark run; for a validation run the cell stays
    // blank.
    h.Raw(record->kind == kRunKindBenchmark ? "<td class=\"unknown\">no summary</td>" : "<td></td>");
    return;
  }
  h.Raw("<td><pre class=\"stability\">");
  for (const std::string& line : record->stability->lines) h.Text(Printable(line)).Raw("\n");
  h.Raw("</pre></td>");
}

// The processor's features beyond SSE3, as the latest run's record has them.
std::string ExtendedFeatures(const SiteMachine& machine) {
  const RunRecord* latest = nullptr;
  for (const auto* list : {&machine.validations, &machine.benchmarks}) {
    for (const SiteBlock& block : *list) {
      if (block.record != nullptr) latest = block.record;
    }
  }
  // Empty means that no run has a record, and WriteMachine then writes "unknown". "none" is a
  // different answer: a record exists and lists no such features.
  if (latest == nullptr) return "";
  return latest->cpu_features.empty() ? "none" : Printable(ExtendedCpuFeatureText(latest->cpu_features));
}

// Every run of the machine, oldest first, with what its record says.
void WriteRuns(const SiteModel& model, const SiteMachine& machine, const std::string& id, Html& h) {
  // Merges both kinds of run into one list of pointers into the model, which stays unchanged while
  // the page is written. Runs without a readable date count as 0 and come first; the stable sort
  // leaves runs of equal time in the order they were collected, validations before benchmarks.
  std::vector<const SiteBlock*> runs;
  for (const auto* list : {&machine.validations, &machine.benchmarks}) {
    for (const SiteBlock& block : *list) runs.push_back(&block);
  }
  std::stable_sort(runs.begin(), runs.end(), [](const SiteBlock* a, const SiteBlock* b) {
    return a->when.value_or(0) < b->when.value_or(0);
  });
  h.Raw("<h3>All runs</h3>\n");
  h.Filter(id + "-runs", "runs");
  h.Head({"Date", "Kind", "File", "Version", "Compiler settings", "Lines", "Failed", "Group", "Commit",
          "Narrowing", "Stability", "Processors allowed"},
         id + "-runs");
  for (const SiteBlock* run : runs) {
    const ResultsBlock& block = *run->block;
    int failed = 0;
    for (const ReportLineFields& line : block.lines) {
      // The condition adds 1 or 0. A failure line in a benchmark counts, and so does a verdict
      // that did not pass, so the same column serves both kinds of run.
      failed += line.kind == ReportLineKind::BenchmarkFailure || (line.kind == ReportLineKind::Verdict && !line.passed);
    }
    const bool benchmark = block.run.kind == "benchmark";
    h.Raw("<tr>").DateCell(*run).Cell(benchmark ? "Benchmark All" : "Validate All");
    h.Cell(Printable(fs::path(run->file->path).filename().string()) + ":" + std::to_string(block.line));
    h.Cell(block.run.version).Cell(block.run.compiler_settings);
    h.NumberCell(std::to_string(block.lines.size()), static_cast<double>(block.lines.size()));
    h.NumberCell(std::to_string(failed), failed);
    // A validation run has no group: its index stays at -1, which would become a huge number in
    // the cast below. It therefore gets a blank cell first.
    if (!benchmark) {
      h.Cell("");
    } else {
      const RunGroup& group = model.groups[static_cast<std::size_t>(run->group)];
      h.Raw("<td><a href=\"index.html#" + GroupAnchor(group) + "\">").Text(group.label).Raw("</a>");
      // An empty kept_apart means the run belongs to the default group, the one the overview ranks
      // first; for other runs the text says what differs from that group.
      h.Text(run->kept_apart.empty() ? ", the ranking's" : ": " + Printable(group.DiffersFrom(model.groups[0])));
      h.Raw("</td>");
    }
    WriteRecordCells(run->record, h);
    h.NumberCell(std::to_string(run->allowed), run->allowed);
    h.Raw("</tr>\n");
  }
  h.Foot();
}

// Each candidate's own latest verdict on the machine, with the run it came
// from.
void WriteVerdicts(const SiteModel& model, const SiteMachine& machine, const std::string& id, Html& h) {
  if (machine.validations.empty()) {
    h.Raw("<p class=\"note\">No Validate All run.</p>\n");
    return;
  }
  h.Raw("<h3>Validation: each candidate's latest verdict</h3>\n");
  h.Filter(id + "-verdicts", "candidates");
  h.Head({"Candidate", "Align", "Verdict", "Validate All"}, id + "-verdicts");
  for (const auto& [name, verdict] : machine.validated) {
    // The verdict itself does not carry the alignment digit, so it is looked up in the block the
    // verdict came from. The pointer stays null if no line matches, and the cell is then blank.
    const ReportLineFields* line = nullptr;
    for (const ReportLineFields& l : verdict.run->block->lines) {
      if (l.kind == ReportLineKind::Verdict && l.name == name) line = &l;
    }
    h.Raw(verdict.passed ? "<tr>" : "<tr class=\"failed\">");
    CandidateCell(name, model.panels, "index.html", h);
    h.Cell(line != nullptr ? std::string(1, line->digit) : "");
    h.Raw(verdict.passed ? "<td class=\"Passed\">Passed</td>" : "<td class=\"Failed\">Failed</td>");
    h.DateCell(*verdict.run).Raw("</tr>\n");
  }
  h.Foot();
}

void WriteMachineNav(const SiteModel& model, std::size_t m, Html& h) {
  h.Raw("<nav><a href=\"index.html\">Kestrel results</a> &rsaquo; M" + std::to_string(m + 1));
  // The index counts from 0 and the labels from 1, so m is already the previous machine's label
  // number: on the page of M3, m is 2, the back link reads M2 and the forward link M4. The first
  // and last machine leave out the link that would lead outside the list.
  if (m > 0) h.Raw(" <a rel=\"prev\" href=\"").Text(model.machines[m - 1].page).Raw("\">&lsaquo; M" + std::to_string(m) + "</a>");
  if (m + 1 < model.machines.size()) {
    h.Raw(" <a rel=\"next\" href=\"").Text(model.machines[m + 1].page).Raw("\">M" + std::to_string(m + 2) + " &rsaquo;</a>");
  }
  h.Raw("</nav>\n<details class=\"machines\"><summary>All machines</summary><ul>\n");
  for (std::size_t other = 0; other < model.machines.size(); ++other) {
    // Both choices are already HTML when they reach Raw: the current machine as escaped text
    // without a link, the others as links.
    h.Raw("<li>").Raw(other == m ? EscapeHtml(MachineLabel(model, other)) : MachineLink(model, other));
    h.Raw(" <small>").Text(model.machines[other].cpu).Raw("</small></li>\n");
  }
  h.Raw("</ul></details>\n");
}

// Writes the body of a machine page in the order heading, legend, runs, verdicts, then the latest
// benchmark's chart, scores and alignment copies. The tables take their ids from one shared
// prefix, which is enough because a page holds a single machine. Without a benchmark run it ends
// after the verdicts.
void WriteMachine(const SiteModel& model, std::size_t m, Html& h) {
  const SiteMachine& machine = model.machines[m];
  const std::string id = "machine";
  h.Raw("<section class=\"machine\" id=\"" + id + "\"><h2>M" + std::to_string(m + 1) + " ").Text(machine.Name());
  h.Raw("</h2>\n<p>").Text(machine.tag + "; " + machine.features + "; " + machine.os);
  if (!machine.clock.empty()) h.Text("; " + machine.clock);
  const std::string extended = ExtendedFeatures(machine);
  h.Text(extended.empty() ? "; features beyond SSE3 unknown (no run record)" : "; beyond SSE3: " + extended);
  h.Raw("</p>\n");
  WriteLegend(h);
  WriteRuns(model, machine, id, h);
  WriteVerdicts(model, machine, id, h);
  // Prefers the latest run of the default group, so that the chart matches the ranking. If the
  // machine has no such run, its latest run of another group is shown instead of nothing.
  const SiteBlock* latest = nullptr;
  for (const SiteBlock& block : machine.benchmarks) {
    if (block.kept_apart.empty()) latest = &block;
  }
  if (latest == nullptr && !machine.benchmarks.empty()) latest = &machine.benchmarks.back();
  if (latest == nullptr) {
    h.Raw("<p class=\"note\">No Benchmark All run.</p></section>\n");
    return;
  }
  const ResultsBlock& block = *latest->block;
  h.Raw("<h3>Latest Benchmark All, <time title=\"").Text(block.run.date + " " + block.run.time).Raw("\">");
  h.Text(latest->when ? IsoDateTime(*latest->when) : block.run.date + " " + block.run.time).Raw("</time></h3>\n");
  WriteChart(model, block, h);

  // Each candidate's totals over the runs the ranking uses, for the spread.
  std::map<std::string, std::pair<long long, long long>> range;
  for (const SiteBlock& b : machine.benchmarks) {
    if (!b.kept_apart.empty()) continue;
    for (const ReportLineFields& line : b.block->lines) {
      if (line.kind != ReportLineKind::Benchmark) continue;
      auto [it, fresh] = range.emplace(line.name, std::make_pair(line.total, line.total));
      it->second.first = std::min(it->second.first, line.total);
      it->second.second = std::max(it->second.second, line.total);
    }
  }
  // Decides on both the extra heading and the extra cell in each row, which have to appear
  // together.
  const bool several = machine.used_runs >= 2;
  std::vector<std::string> names{"Candidate", "Align", "SubBench1", "SubBench2", "Bench"};
  if (several) names.push_back("Spread over " + std::to_string(machine.used_runs) + " runs");
  h.Filter(id + "-scores", "candidates");
  h.Head(names, id + "-scores");
  std::set<std::string> seen;
  // Copies a to d of each candidate, by the name without the copy letter.
  std::map<std::string, std::map<char, const ReportLineFields*>> copies;
  for (const ReportLineFields& line : block.lines) {
    const bool score = line.kind == ReportLineKind::Benchmark;
    // Only the first line of a candidate gets a row, the rule WriteChart follows too, so chart and
    // table show the same score.
    if ((!score && line.kind != ReportLineKind::BenchmarkFailure) || !seen.insert(line.name).second) continue;
    // The last character of the name is taken as the copy letter, so a line's name must not be
    // empty. A failed line is stored as well, which lets the copies table tell "Failed" from a
    // copy that was not in the run.
    copies[BaseName(line.name)][line.name.back()] = &line;
    h.Raw("<tr>");
    CandidateCell(line.name, model.panels, "index.html", h);
    h.Cell(score ? std::string(1, line.digit) : "");
    if (!score) {
      // A failed line fills the three score columns too, so that a spread cell after them stays
      // under its heading.
      h.Raw("<td class=\"Failed\" data-v=\"\">Failed</td><td data-v=\"\"></td><td data-v=\"\"></td>");
    } else {
      h.NumberCell(std::to_string(line.sub_bench1), static_cast<double>(line.sub_bench1));
      h.NumberCell(std::to_string(line.sub_bench2), static_cast<double>(line.sub_bench2));
      h.NumberCell(std::to_string(line.total), static_cast<double>(line.total));
    }
    if (several) {
      const auto found = range.find(line.name);
      if (found != range.end()) {
        const double spread = Spread(static_cast<double>(found->second.first), static_cast<double>(found->second.second));
        h.NumberCell(Percent(spread), spread);
      } else {
        h.EmptyNumberCell();
      }
    }
    h.Raw("</tr>\n");
  }
  h.Foot();

  h.Raw("<h3>Alignment copies</h3>\n");
  h.Filter(id + "-copies", "candidates");
  h.Head({"Candidate", "a", "b", "c", "d", "Spread between copies"}, id + "-copies");
  for (const auto& [base, letters] : copies) {
    h.Raw("<tr>").Cell(base);
    long long low = 0, high = 0;
    // The letters are walked in a fixed order rather than as found in the map, so a missing copy
    // leaves a gap and the later ones keep their columns. Totals of 1000, 1040 and 1020 give low
    // 1000 and high 1040, a spread of about 3.9 % by the legend's formula.
    for (char letter : {'a', 'b', 'c', 'd'}) {
      const auto found = letters.find(letter);
      if (found == letters.end() || found->second->kind != ReportLineKind::Benchmark) {
        h.Raw(found == letters.end() ? "<td data-v=\"\"></td>" : "<td class=\"Failed\" data-v=\"\">Failed</td>");
        continue;
      }
      const ReportLineFields& line = *found->second;
      low = low == 0 ? line.total : std::min(low, line.total);
      high = std::max(high, line.total);
      h.NumberCell(std::to_string(line.total) + " [" + std::string(1, line.digit) + "]", static_cast<double>(line.total));
    }
    // With no measured copy low is still 0, and with a single copy in the run there is nothing to
    // compare; both leave the cell empty.
    if (low > 0 && letters.size() > 1) {
      const double spread = Spread(static_cast<double>(low), static_cast<double>(high));
      h.NumberCell(Percent(spread), spread);
    } else {
      h.EmptyNumberCell();
    }
    h.Raw("</tr>\n");
  }
  h.Foot().Raw("</section>\n");
}

// One candidate's line in one benchmark run. The pointers lead into the model, so it must outlive
// the rows. The ratio is empty for a failure and for a run that does not hold the reference.
struct HistoryRow {
  const SiteBlock* block;
  const ReportLineFields* line;
  std::optional<double> ratio;
};

// Every candidate's runs, as data the page's script turns into charts and a
// table when the candidate is opened: the tables of fifty machines of ten
// runs each would be most of the page and slow its loading to seconds.
void WriteCandidates(const SiteModel& model, const std::map<std::string, std::size_t>& anchors, Html& h) {
  std::map<std::string, std::vector<HistoryRow>> history;
  // Creates an empty entry for each panel up front, so that a link to a candidate finds its panel
  // even if no line is added later.
  for (const auto& [name, index] : anchors) history[name];
  // Keyed by the address of the block inside the model, which is unique per run and does not move
  // while the page is written. The value is the run's position in the runs array of the JSON.
  std::map<const SiteBlock*, std::size_t> run_index;
  std::string runs = "[";
  for (std::size_t m = 0; m < model.machines.size(); ++m) {
    for (const SiteBlock& b : model.machines[m].benchmarks) {
      // The runs once, [machine, date, time, ISO date, seconds, of another group],
      // and each candidate's lines referring to them.
      runs += run_index.empty() ? "[" : ",\n[";
      // The size is read before the element is inserted, so the first run gets 0 and the numbers
      // match the order in which the runs are appended. The separator above relies on the same map
      // still being empty for the first run.
      run_index.emplace(&b, run_index.size());
      runs += std::to_string(m) + "," + JsonString(b.block->run.date) + "," + JsonString(b.block->run.time) + "," +
              (b.when ? JsonString(IsoDateTime(*b.when)) + "," + std::to_string(TimestampSeconds(*b.when)) : "null,null") +
              "," + (b.kept_apart.empty() ? "0" : "1") + "]";
      // Looked up in each run by itself, because a ratio is meaningful only against the reference
      // measured in that same run.
      const std::optional<ReportLineFields> reference = BlockReference(*b.block);
      std::set<std::string> seen;
      for (const ReportLineFields& line : b.block->lines) {
        const bool score = line.kind == ReportLineKind::Benchmark;
        if ((!score && line.kind != ReportLineKind::BenchmarkFailure) || !seen.insert(line.name).second) continue;
        std::optional<double> ratio;
        if (score && reference) ratio = Ratio(line.total, reference->total);
        history[line.name].push_back(HistoryRow{&b, &line, ratio});
      }
    }
  }
  runs += "]";
  h.Raw("<section id=\"candidates\"><h2>Per candidate</h2>\n<p class=\"method\">Open a candidate for its ratio on "
        "every machine of the ranking, its ratio over time, and every Benchmark All of every machine in date "
        "order; the ratio is the total divided by ");
  h.Text(kReferenceCandidate).Raw("'s in the same run. Runs of other groups than the default one are drawn hollow.</p>\n");
  std::string machines = "[";
  for (std::size_t m = 0; m < model.machines.size(); ++m) {
    machines += (m == 0 ? "[" : ",[") + JsonString(MachineLabel(model, m)) + "," + JsonString(model.machines[m].page) + "]";
  }
  machines += "]";
  std::map<std::string, const RankingRow*> rows;
  // Only the default group's ranking feeds the status and the per-machine figures of a panel; the
  // runs of other groups still appear in its history.
  for (const RankingRow& row : model.ranking.rows) rows[row.name] = &row;
  // In name order, as the anchors were given out.
  std::string data = "[";
  for (auto& [name, lines] : history) {
    const std::size_t index = anchors.count(name) != 0 ? anchors.at(name) : 0;
    std::stable_sort(lines.begin(), lines.end(), [](const HistoryRow& a, const HistoryRow& b) {
      return a.block->when.value_or(0) < b.block->when.value_or(0);
    });
    std::string status;
    const auto row = rows.find(name);
    if (row != rows.end() && model.ranking.columns.size() >= 2) {
      status = row->second->ranked ? "#" + std::to_string(row->second->rank) + " of " + std::to_string(model.ranking.ranked)
                                   : "unranked";
    }
    h.Raw("<details class=\"history\" id=\"" + CandidateAnchor(index) + "\" data-runs=\"" + std::to_string(index) +
          "\"><summary>");
    h.Text(name + " (" + Plural(lines.size(), "run", "runs") + (status.empty() ? "" : ", " + status) + ")");
    h.Raw("</summary>");
    if (const auto figure = model.profile_figures.find(name); figure != model.profile_figures.end()) {
      // The figure is ready SVG and is written unescaped, so whoever fills profile_figures has to
      // have escaped the text inside it.
      h.Raw(figure->second);
    }
    h.Raw("</details>\n");
    // {"n": name, "m": [[column machine, median, low, high, state]...], "h": [[run, digit, s1, s2, total, ratio]...]}
    data += index == 0 ? "{" : ",\n{";
    data += "\"n\":" + JsonString(name) + ",\"m\":[";
    if (row != rows.end()) {
      for (std::size_t c = 0; c < model.ranking.columns.size(); ++c) {
        const RankingCell& cell = row->second->cells[c];
        // Indexed by the numeric value of CellState, so the strings have to stay in the order of
        // that enum: Measured, the first, is the empty string. A state added or moved there needs
        // the same change here.
        static const char* const kStates[] = {"", "Failed", "Failed validation", "other version", "not run"};
        data += (c == 0 ? "[" : ",[") + std::to_string(model.ranking.columns[c]) + ",";
        // Three nulls hold the places of median, low and high, so the state stays the fifth
        // element. A candidate that failed validation but was measured keeps its figures and has
        // the state beside them.
        data += cell.ratio != nullptr ? Fixed(cell.ratio->median, 5) + "," + Fixed(cell.ratio->low, 5) + "," +
                                            Fixed(cell.ratio->high, 5)
                                      : "null,null,null";
        data += "," + JsonString(kStates[static_cast<int>(cell.state)]) + "]";
      }
    }
    data += "],\"h\":[";
    for (std::size_t r = 0; r < lines.size(); ++r) {
      const HistoryRow& line_row = lines[r];
      const ReportLineFields& line = *line_row.line;
      data += r == 0 ? "[" : ",[";
      data += std::to_string(run_index.at(line_row.block)) + ",";
      if (line.kind == ReportLineKind::Benchmark) {
        data += JsonString(std::string(1, line.digit)) + "," + std::to_string(line.sub_bench1) + "," +
                std::to_string(line.sub_bench2) + "," + std::to_string(line.total) + ",";
      } else {
        // A failed line fills the same four places, so an entry has six elements either way and
        // the ratio is the last one.
        data += "\"\",null,null,null,";
      }
      data += line_row.ratio ? Fixed(*line_row.ratio, 5) : "null";
      data += "]";
    }
    data += "]}";
  }
  data += "]";
  // Browsers do not run a script element of this type, so it only carries data. The entries refer
  // to machines and runs by position, which is why the three arrays have to come from the same
  // pass over the model.
  h.Raw("<script type=\"application/json\" id=\"history-data\">{\"machines\":" + machines + ",\n\"runs\":" + runs +
        ",\n\"candidates\":" + data + "}</script>\n</section>\n");
}

}  // namespace

// Works byte by byte in one pass, so the ampersands it writes are not escaped again; the special
// characters are ASCII, and the bytes of longer UTF-8 characters pass unchanged. Both kinds of
// quote are replaced, which makes the result fit for attribute values as well as for text. A
// string that is already HTML would be escaped a second time.
std::string EscapeHtml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Builds the overview: counts and downloads first, then the lists of problems and notes, the
// legend, and the four main sections. Machine pages link back to it as "index.html", so it has to
// be saved under that name.
std::string RenderSitePage(const SiteModel& model) {
  Html h;
  WriteHead("Kestrel results", h);
  h.Raw("<h1>Kestrel results</h1>\n<p>");
  h.Text(Plural(model.machines.size(), "machine", "machines") + ", " + Plural(model.files.size(), "results file", "results files") +
         ", " + Plural(static_cast<std::size_t>(model.usable_blocks), "run", "runs"));
  if (model.duplicate_blocks > 0) {
    h.Text(" (" + Plural(static_cast<std::size_t>(model.duplicate_blocks), "copy", "copies") + " of runs counted once)");
  }
  if (!model.problems.empty()) {
    h.Raw("; <a href=\"#problems\">").Text(Plural(model.problems.size(), "problem", "problems")).Raw("</a>");
  }
  if (!model.notes.empty()) h.Raw("; <a href=\"#notes\">").Text(Plural(model.notes.size(), "note", "notes")).Raw("</a>");
  h.Raw(". Download: ");
  // The links are plain file names, so the four files have to lie in the same folder as the page.
  for (const char* file : {kSiteRankingCsv, kSiteRankingJson, kSiteBlocksCsv, kSiteBlocksJson}) {
    h.Raw(std::string("<a class=\"download\" download href=\"") + file + "\">" + file + "</a> ");
  }
  h.Raw("</p>\n<nav><a href=\"#machines\">Machines</a><a href=\"#ranking\">Ranking</a>"
        "<a href=\"#validation\">Validation</a><a href=\"#candidates\">Per candidate</a>"
        "<a href=\"#legend\">How to read</a></nav>\n");
  WriteList("problems", "Files left out or damaged", model.problems, h);
  WriteList("notes", "Notes", model.notes, h);
  WriteLegend(h);
  // One map of panel numbers goes to the ranking, the validation matrix and the candidate panels,
  // which keeps the links and their targets in step.
  const std::map<std::string, std::size_t>& anchors = model.panels;
  WriteMachines(model, h);
  WriteRanking(model, anchors, h);
  WriteValidation(model, anchors, h);
  WriteCandidates(model, anchors, h);
  WriteEnd(h);
  return h.Take();
}

// m is a position in SiteModel::machines and is not checked, so it has to be below the number of
// machines. The page has to be saved under that machine's page name beside the overview, since
// MachineLink and the navigation of the other pages point there.
std::string RenderMachinePage(const SiteModel& model, std::size_t m) {
  Html h;
  WriteHead("Kestrel results: " + model.machines[m].Name(), h);
  WriteMachineNav(model, m, h);
  WriteMachine(model, m, h);
  WriteEnd(h);
  return h.Take();
}

}  // namespace kestrel::results
