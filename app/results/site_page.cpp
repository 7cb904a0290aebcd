#include "app/results/site_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "app/results/relative.h"
#include "app/results/site_assets.h"
#include "benchmark/spread.h"
#include "catalogue/catalogue.h"

namespace kestrel::results {

namespace {

// The author colours of kestrel-results plot, so that a candidate has the
// same colour in a chart and on the site.
constexpr const char* kAuthorColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728",
                                          "#9467bd", "#8c564b", "#e377c2", "#7f7f7f"};

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A number as a sort key or a JSON value: plain digits for whole numbers.
std::string Number(double value) {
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

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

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
    if (text == Number(value)) return Raw("<td class=\"n\">").Raw(text).Raw("</td>");
    return Raw("<td class=\"n\" data-v=\"" + Number(value) + "\">").Text(text).Raw("</td>");
  }
  Html& EmptyNumberCell() { return Raw("<td class=\"n\" data-v=\"\"></td>"); }
  Html& Head(const std::vector<std::string>& names, const std::string& id) {
    Raw("<div class=\"wide\"><table class=\"sortable\" id=\"" + id + "\"><thead><tr>");
    for (const std::string& name : names) Raw("<th>").Text(name).Raw("</th>");
    return Raw("</tr></thead><tbody>\n");
  }
  Html& Foot() { return Raw("</tbody></table></div>\n"); }
  Html& Filter(const std::string& table, const std::string& what) {
    return Raw("<input type=\"search\" class=\"filter\" data-table=\"" + table + "\" placeholder=\"Filter " +
               what + "\" aria-label=\"Filter " + what + "\">\n");
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string MachineId(std::size_t m) { return "machine-" + std::to_string(m + 1); }

// The page head with the style, and the script at the end of the body.
void WriteHead(const std::string& title, Html& h) {
  h.Raw("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"generator\" content=\"kestrel-results site\">\n"
        // Nothing may be fetched: the pages are whole by themselves.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
        "script-src 'unsafe-inline'; img-src data:\">\n<title>");
  h.Text(title).Raw("</title>\n<style>").Raw(kSiteStyle).Raw("</style></head>\n<body>\n");
}

void WriteEnd(Html& h) { h.Raw("<script>").Raw(kSiteScript).Raw("</script>\n</body></html>\n"); }

// "M3 fleet/host-c": a machine's column heading.
std::string MachineLabel(const SiteModel& model, std::size_t m) {
  std::string label = "M";
  return label.append(std::to_string(m + 1)).append(" ").append(model.machines[m].folder);
}

const SiteBlock* Latest(const std::vector<SiteBlock>& blocks) {
  return blocks.empty() ? nullptr : &blocks.back();
}

// A ratio's cell colour: green for the fastest of the table through yellow
// to red for the slowest, on a logarithmic scale, light enough to print.
std::string HeatColour(double ratio, double low, double high) {
  double share = 0;
  if (high > low) share = (std::log(ratio) - std::log(low)) / (std::log(high) - std::log(low));
  return "hsl(" + Fixed(120 * (1 - share), 0) + ",65%,78%)";
}

void WriteProblems(const SiteModel& model, Html& h) {
  if (model.problems.empty()) return;
  h.Raw("<section id=\"problems\"><h2>Files left out or damaged</h2><ul class=\"problems\">\n");
  for (const std::string& problem : model.problems) h.Raw("<li>").Text(problem).Raw("</li>\n");
  h.Raw("</ul></section>\n");
}

void WriteMachines(const SiteModel& model, Html& h) {
  h.Raw("<section id=\"machines\"><h2>Machines</h2>\n<p class=\"method\">A machine is a folder of results "
        "files together with the processor they were measured on; M1, M2, ... open its page. Trust is the "
        "median, over the candidates, of the spread between the totals of its Benchmark All runs.</p>\n");
  h.Filter("machines-table", "machines");
  h.Head({"Machine", "Folder", "Tag", "Processor", "Clock", "Processors", "Operating system", "Validate All",
          "Benchmark All", "Last run", "Trust"},
         "machines-table");
  for (std::size_t m = 0; m < model.machines.size(); ++m) {
    const SiteMachine& machine = model.machines[m];
    h.Raw("<tr><td><a href=\"" + SiteMachinePage(m) + "\">M" + std::to_string(m + 1) + "</a></td>");
    h.Cell(machine.folder).Cell(machine.tag).Cell(machine.cpu).Cell(machine.clock);
    h.NumberCell(std::to_string(machine.processors), machine.processors);
    h.Cell(machine.os);
    h.NumberCell(std::to_string(machine.validations.size()), static_cast<double>(machine.validations.size()));
    h.NumberCell(std::to_string(machine.benchmarks.size()), static_cast<double>(machine.benchmarks.size()));
    h.Cell(machine.last_run);
    if (machine.spread) {
      h.NumberCell(Fixed(*machine.spread, 1) + " % over " + Plural(machine.benchmarks.size(), "run", "runs"),
                   *machine.spread);
    } else {
      h.Raw("<td data-v=\"\">").Text(machine.benchmarks.size() == 1 ? "one run" : "no run").Raw("</td>");
    }
    h.Raw("</tr>\n");
  }
  h.Foot().Raw("</section>\n");
}

void WriteRanking(const SiteModel& model, Html& h) {
  const Ranking& ranking = model.ranking;
  h.Raw("<section id=\"ranking\"><h2>Ranking across machines</h2>\n<p class=\"method\">Each total is divided "
        "by the total of the reference ");
  h.Text(kReferenceCandidate);
  h.Raw(" in the same Benchmark All (the median of these ratios over a machine's runs), and candidates are "
        "ranked by the geometric mean of their ratios over the machines (lower is faster); #n is the "
        "candidate's rank on that machine.</p>\n");
  if (ranking.columns.size() < 2) {
    h.Raw("<p class=\"note\">Not enough data: a ranking across machines needs Benchmark All runs holding ");
    h.Text(kReferenceCandidate).Raw(" on at least two machines; ");
    h.Text(Plural(ranking.columns.size(), "machine has", "machines have")).Raw(" them.</p>\n");
  }
  std::string without;
  for (std::size_t m = 0; m < model.machines.size(); ++m) {
    if (!model.machines[m].has_reference) without.append(without.empty() ? "" : ", ").append(MachineLabel(model, m));
  }
  if (!without.empty()) {
    h.Raw("<p class=\"note\">Left out of the ranking, for want of a Benchmark All holding ");
    h.Text(kReferenceCandidate).Raw(": ").Text(without).Raw(".</p>\n");
  }
  double low = 0, high = 0;
  for (const RankedCandidate& candidate : ranking.ranked) {
    for (const std::optional<double>& ratio : candidate.ratios) {
      if (!ratio) continue;
      low = low == 0 ? *ratio : std::min(low, *ratio);
      high = std::max(high, *ratio);
    }
  }
  if (!ranking.ranked.empty()) {
    std::vector<std::string> names{"Rank", "Candidate", "Geometric mean"};
    for (int m : ranking.columns) names.push_back(MachineLabel(model, m));
    h.Filter("ranking-table", "candidates");
    h.Head(names, "ranking-table");
    for (std::size_t r = 0; r < ranking.ranked.size(); ++r) {
      const RankedCandidate& candidate = ranking.ranked[r];
      h.Raw("<tr>").NumberCell(std::to_string(r + 1), static_cast<double>(r + 1)).Cell(candidate.name);
      h.NumberCell(Fixed(candidate.mean, 3), candidate.mean);
      for (std::size_t c = 0; c < ranking.columns.size(); ++c) {
        if (!candidate.ratios[c]) {
          h.EmptyNumberCell();
          continue;
        }
        const double ratio = *candidate.ratios[c];
        h.Raw("<td class=\"n\" data-v=\"" + Number(ratio) + "\" style=\"background:" + HeatColour(ratio, low, high) +
              "\">" + Fixed(ratio, 3) + " <small>#" + std::to_string(candidate.ranks[c]) + "</small></td>");
      }
      h.Raw("</tr>\n");
    }
    h.Foot();
  }
  if (!ranking.apart.empty()) {
    h.Raw("<h3>Missing on some machines</h3>\n");
    h.Filter("apart-table", "candidates");
    h.Head({"Candidate", "Measured on", "Missing on", "Ranked"}, "apart-table");
    for (const ApartCandidate& candidate : ranking.apart) {
      std::string on, missing;
      for (int m : candidate.measured_on) on.append(on.empty() ? "" : ", ").append(MachineLabel(model, m));
      for (int m : candidate.missing_on) missing.append(missing.empty() ? "" : ", ").append(MachineLabel(model, m));
      std::string ranked = "no: measured on one machine";
      for (std::size_t r = 0; r < ranking.ranked.size(); ++r) {
        if (ranking.ranked[r].name == candidate.name) ranked = "#" + std::to_string(r + 1);
      }
      h.Raw("<tr>").Cell(candidate.name).Cell(on).Cell(missing).Cell(ranked).Raw("</tr>\n");
    }
    h.Foot();
  }
  h.Raw("</section>\n");
}

void WriteValidation(const SiteModel& model, Html& h) {
  const ValidationMatrix& matrix = model.validation;
  h.Raw("<section id=\"validation\"><h2>Validation across machines</h2>\n<p class=\"method\">The latest "
        "Validate All of each machine; candidates that failed anywhere come first.</p>\n");
  if (matrix.columns.empty()) {
    h.Raw("<p class=\"note\">No machine has a Validate All run.</p></section>\n");
    return;
  }
  std::vector<std::string> names{"Candidate"};
  for (int m : matrix.columns) names.push_back(MachineLabel(model, m));
  h.Filter("validation-table", "candidates");
  h.Head(names, "validation-table");
  for (const ValidationRow& row : matrix.rows) {
    h.Raw(row.failed_somewhere ? "<tr class=\"failed\">" : "<tr>").Cell(row.name);
    for (const std::string& verdict : row.verdicts) {
      h.Raw(verdict == "Failed" ? "<td class=\"Failed\">" : verdict == "Passed" ? "<td class=\"Passed\">" : "<td>");
      h.Text(verdict).Raw("</td>");
    }
    h.Raw("</tr>\n");
  }
  h.Foot().Raw("</section>\n");
}

int AuthorIndex(const SiteModel& model, const std::string& name) {
  const auto found = std::lower_bound(model.authors.begin(), model.authors.end(), ExtractAuthorCode(name));
  return static_cast<int>(found - model.authors.begin());
}

std::string AuthorColour(int author) {
  return kAuthorColours[author % (sizeof kAuthorColours / sizeof kAuthorColours[0])];
}

// The latest Benchmark All as horizontal bars, fastest on top.
void WriteChart(const SiteModel& model, const ResultsBlock& block, Html& h) {
  std::vector<const ReportLineFields*> bars;
  std::vector<std::string> failed;
  std::set<std::string> seen;
  for (const ReportLineFields& line : block.lines) {
    if (line.kind == ReportLineKind::BenchmarkFailure && seen.insert(line.name).second) failed.push_back(line.name);
    if (line.kind == ReportLineKind::Benchmark && seen.insert(line.name).second) bars.push_back(&line);
  }
  std::stable_sort(bars.begin(), bars.end(), [](auto* a, auto* b) { return a->total < b->total; });
  long long largest = 1;
  for (const ReportLineFields* bar : bars) largest = std::max(largest, bar->total);
  constexpr int kRow = 15, kLabel = 190, kBars = 520, kTop = 4;
  const int height = kTop * 2 + kRow * static_cast<int>(bars.size());
  h.Raw("<svg class=\"chart\" role=\"img\" width=\"" + std::to_string(kLabel + kBars + 60) + "\" height=\"" +
        std::to_string(height) + "\" aria-label=\"Bench score per candidate\">\n");
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const ReportLineFields& bar = *bars[i];
    const int y = kTop + kRow * static_cast<int>(i);
    const double width = static_cast<double>(bar.total) / static_cast<double>(largest) * kBars;
    h.Raw("<text x=\"" + std::to_string(kLabel - 4) + "\" y=\"" + std::to_string(y + 11) +
          "\" text-anchor=\"end\">").Text(bar.name).Raw("</text>");
    h.Raw("<rect x=\"" + std::to_string(kLabel) + "\" y=\"" + std::to_string(y + 2) + "\" width=\"" +
          Fixed(width, 1) + "\" height=\"" + std::to_string(kRow - 3) + "\" fill=\"" +
          AuthorColour(AuthorIndex(model, bar.name)) + "\"/>");
    h.Raw("<text x=\"" + Fixed(kLabel + width + 3, 1) + "\" y=\"" + std::to_string(y + 11) + "\">" +
          std::to_string(bar.total) + "</text>\n");
  }
  h.Raw("</svg>\n<p class=\"legend\">");
  std::set<int> shown;
  for (const ReportLineFields* bar : bars) shown.insert(AuthorIndex(model, bar->name));
  for (int author : shown) {
    h.Raw("<span><i style=\"background:" + AuthorColour(author) + "\"></i>").Text(model.authors[author]).Raw("</span>");
  }
  h.Raw("</p>\n");
  if (!failed.empty()) {
    std::string names;
    for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
    h.Raw("<p class=\"note\">Failed in this run: ").Text(names).Raw("</p>\n");
  }
}

void WriteMachine(const SiteModel& model, std::size_t m, Html& h) {
  const SiteMachine& machine = model.machines[m];
  const std::string id = MachineId(m);
  h.Raw("<section class=\"machine\" id=\"" + id + "\"><h2>M" + std::to_string(m + 1) + " ").Text(machine.Name());
  h.Raw("</h2>\n<p>").Text(machine.tag + "; " + machine.features + "; " + machine.os);
  if (!machine.clock.empty()) h.Text("; " + machine.clock);
  h.Raw("</p>\n");
  const SiteBlock* latest = Latest(machine.benchmarks);
  if (latest == nullptr) {
    h.Raw("<p class=\"note\">No Benchmark All run.</p></section>\n");
    return;
  }
  const ResultsBlock& block = *latest->block;
  h.Raw("<h3>Latest Benchmark All, ").Text(block.run.date + " " + block.run.time).Raw("</h3>\n");
  WriteChart(model, block, h);

  // Each candidate's totals over the machine's runs, for the spread.
  std::map<std::string, std::pair<long long, long long>> range;
  for (const SiteBlock& b : machine.benchmarks) {
    for (const ReportLineFields& line : b.block->lines) {
      if (line.kind != ReportLineKind::Benchmark) continue;
      auto [it, fresh] = range.emplace(line.name, std::make_pair(line.total, line.total));
      it->second.first = std::min(it->second.first, line.total);
      it->second.second = std::max(it->second.second, line.total);
    }
  }
  const bool several = machine.benchmarks.size() >= 2;
  std::vector<std::string> names{"Candidate", "Align", "SubBench1", "SubBench2", "Bench"};
  if (several) names.push_back("Spread over " + std::to_string(machine.benchmarks.size()) + " runs");
  h.Filter(id + "-scores", "candidates");
  h.Head(names, id + "-scores");
  std::set<std::string> seen;
  // Copies a to d of each candidate, by the name without the copy letter.
  std::map<std::string, std::map<char, const ReportLineFields*>> copies;
  for (const ReportLineFields& line : block.lines) {
    const bool score = line.kind == ReportLineKind::Benchmark;
    if ((!score && line.kind != ReportLineKind::BenchmarkFailure) || !seen.insert(line.name).second) continue;
    copies[BaseName(line.name)][line.name.back()] = &line;
    h.Raw("<tr>").Cell(line.name).Cell(score ? std::string(1, line.digit) : "");
    if (!score) {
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
        h.NumberCell(Fixed(spread, 1) + " %", spread);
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
    if (low > 0 && letters.size() > 1) {
      const double spread = Spread(static_cast<double>(low), static_cast<double>(high));
      h.NumberCell(Fixed(spread, 1) + " %", spread);
    } else {
      h.EmptyNumberCell();
    }
    h.Raw("</tr>\n");
  }
  h.Foot().Raw("</section>\n");
}

struct HistoryRow {
  std::size_t machine;
  const SiteBlock* block;
  const ReportLineFields* line;
  std::optional<double> ratio;
};

// Every candidate's runs, as data the page's script turns into a table when
// the candidate is opened: the tables of fifty machines of ten runs each
// would be most of the page and slow its loading to seconds.
void WriteCandidates(const SiteModel& model, Html& h) {
  std::map<std::string, std::vector<HistoryRow>> history;
  for (std::size_t m = 0; m < model.machines.size(); ++m) {
    for (const SiteBlock& b : model.machines[m].benchmarks) {
      const std::optional<ReportLineFields> reference = BlockReference(*b.block);
      std::set<std::string> seen;
      for (const ReportLineFields& line : b.block->lines) {
        const bool score = line.kind == ReportLineKind::Benchmark;
        if ((!score && line.kind != ReportLineKind::BenchmarkFailure) || !seen.insert(line.name).second) continue;
        std::optional<double> ratio;
        if (score && reference) ratio = Ratio(line.total, reference->total);
        history[line.name].push_back(HistoryRow{m, &b, &line, ratio});
      }
    }
  }
  h.Raw("<section id=\"candidates\"><h2>Per candidate</h2>\n<p class=\"method\">Every Benchmark All of every "
        "machine, in date order; the ratio is the total divided by ");
  h.Text(kReferenceCandidate).Raw("'s in the same run.</p>\n");
  // The runs once, [machine, date, time], and each candidate's lines as
  // [run, digit, SubBench1, SubBench2, total, ratio] referring to them.
  std::map<const SiteBlock*, std::size_t> run_index;
  std::string runs = "[";
  for (std::size_t m = 0; m < model.machines.size(); ++m) {
    for (const SiteBlock& b : model.machines[m].benchmarks) {
      runs += run_index.empty() ? "[" : ",\n[";
      run_index.emplace(&b, run_index.size());
      runs += std::to_string(m) + "," + JsonString(b.block->run.date) + "," + JsonString(b.block->run.time) + "]";
    }
  }
  runs += "]";
  std::string machines = "[";
  for (std::size_t m = 0; m < model.machines.size(); ++m) {
    machines += (m == 0 ? "" : ",") + JsonString(MachineLabel(model, m));
  }
  machines += "]";
  std::string data = "[";
  std::size_t index = 0;
  for (auto& [name, rows] : history) {
    // In date order where both dates can be read; otherwise machine and file order stay.
    std::stable_sort(rows.begin(), rows.end(), [](const HistoryRow& a, const HistoryRow& b) {
      return a.block->when.value_or(0) < b.block->when.value_or(0);
    });
    h.Raw("<details class=\"history\" id=\"candidate-" + std::to_string(index) + "\" data-runs=\"" +
          std::to_string(index) + "\"><summary>");
    h.Text(name + " (" + Plural(rows.size(), "run", "runs") + ")").Raw("</summary></details>\n");
    data += index++ == 0 ? "[" : ",\n[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const HistoryRow& row = rows[r];
      const ReportLineFields& line = *row.line;
      const bool score = line.kind == ReportLineKind::Benchmark;
      data += r == 0 ? "[" : ",[";
      data += std::to_string(run_index.at(row.block)) + ",";
      if (score) {
        data += JsonString(std::string(1, line.digit)) + "," + std::to_string(line.sub_bench1) + "," +
                std::to_string(line.sub_bench2) + "," + std::to_string(line.total) + ",";
      } else {
        data += "\"\",null,null,null,";
      }
      data += row.ratio ? Fixed(*row.ratio, 5) : "null";
      data += "]";
    }
    data += "]";
  }
  data += "]";
  h.Raw("<script type=\"application/json\" id=\"history-data\">{\"machines\":" + machines + ",\n\"runs\":" + runs +
        ",\n\"candidates\":" + data + "}</script>\n</section>\n");
}

}  // namespace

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

std::string SiteMachinePage(std::size_t m) { return MachineId(m) + ".html"; }

std::string RenderSitePage(const SiteModel& model) {
  Html h;
  WriteHead("Kestrel results", h);
  h.Raw("<h1>Kestrel results</h1>\n<p>");
  h.Text(Plural(model.machines.size(), "machine", "machines") + ", " + Plural(model.files.size(), "results file", "results files") +
         ", " + Plural(static_cast<std::size_t>(model.usable_blocks), "run", "runs"));
  if (!model.problems.empty()) {
    h.Raw("; <a href=\"#problems\">").Text(Plural(model.problems.size(), "problem", "problems")).Raw("</a>");
  }
  h.Raw(".</p>\n<nav><a href=\"#machines\">Machines</a><a href=\"#ranking\">Ranking</a>"
        "<a href=\"#validation\">Validation</a><a href=\"#candidates\">Per candidate</a></nav>\n");
  WriteProblems(model, h);
  WriteMachines(model, h);
  WriteRanking(model, h);
  WriteValidation(model, h);
  WriteCandidates(model, h);
  WriteEnd(h);
  return h.Take();
}

std::string RenderMachinePage(const SiteModel& model, std::size_t m) {
  Html h;
  WriteHead("Kestrel results: " + model.machines[m].Name(), h);
  h.Raw("<nav><a href=\"index.html\">Kestrel results</a> &rsaquo; M" + std::to_string(m + 1) + "</nav>\n");
  WriteMachine(model, m, h);
  WriteEnd(h);
  return h.Take();
}

}  // namespace kestrel::results
