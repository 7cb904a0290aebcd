// Where the fields of printed report lines landed on the pages of a PDF,
// as poppler's pdftotext reads them back: the same text a reader of the
// page sees, with each word's box in points from the page's top-left
// corner.
#pragma once

#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kestrel::app {

struct PrintedWord {
  int page = 0;  // 1-based
  double left = 0;
  double top = 0;
  std::string text;
};

// True when pdftotext is there to read pages back.
inline bool CanReadPrintedPages() { return std::system("pdftotext -v >/dev/null 2>&1") == 0; }

// The words of every page in reading order; empty when the file cannot be
// read (the checks that follow then say which lines are missing).
inline std::vector<PrintedWord> PrintedWords(const std::string& pdf_path) {
  std::vector<PrintedWord> words;
  const std::string command = "pdftotext -bbox '" + pdf_path + "' - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return words;
  std::string xhtml;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) xhtml.append(buffer, n);
  pclose(pipe);
  const std::regex item(R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
  int page = 0;
  for (auto it = std::sregex_iterator(xhtml.begin(), xhtml.end(), item); it != std::sregex_iterator(); ++it) {
    if ((*it)[1].matched) {
      words.push_back({page, std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
    } else {
      ++page;
    }
  }
  return words;
}

// The words regrouped into the lines they were printed on: one page, tops
// within half a point of each other.
inline std::vector<std::vector<PrintedWord>> PrintedLines(std::vector<PrintedWord> words) {
  // pdftotext may give a page's words column by column.
  std::stable_sort(words.begin(), words.end(), [](const PrintedWord& a, const PrintedWord& b) {
    if (a.page != b.page) return a.page < b.page;
    if (std::abs(a.top - b.top) >= 0.5) return a.top < b.top;
    return a.left < b.left;
  });
  std::vector<std::vector<PrintedWord>> lines;
  for (const PrintedWord& word : words) {
    const bool same_line = !lines.empty() && lines.back().front().page == word.page &&
                           std::abs(lines.back().front().top - word.top) < 0.5;
    if (!same_line) lines.emplace_back();
    lines.back().push_back(word);
  }
  return lines;
}

// Every line on paper, in order, one word per tab-separated field (the
// fixtures' fields hold no blanks); the first field at the printable area's
// left edge `left`, field i at left + tab_points[i - 1], all in points.
// Returns the number of pages the lines took.
inline int ExpectLinesInColumns(const std::string& pdf_path, const std::vector<std::string>& lines, double left,
                                const std::vector<int>& tab_points) {
  const std::vector<PrintedWord> words = PrintedWords(pdf_path);
  const std::vector<std::vector<PrintedWord>> printed = PrintedLines(words);
  EXPECT_EQ(printed.size(), lines.size()) << pdf_path;
  for (size_t i = 0; i < lines.size() && i < printed.size(); ++i) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t tab = lines[i].find('\t', start);
      fields.push_back(lines[i].substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    std::string seen;
    for (const PrintedWord& word : printed[i]) seen += "[" + word.text + "]";
    EXPECT_EQ(printed[i].size(), fields.size()) << "line " << i << " came out as " << seen;
    if (printed[i].size() != fields.size()) continue;
    for (size_t f = 0; f < fields.size(); ++f) {
      EXPECT_EQ(printed[i][f].text, fields[f]) << "line " << i << " field " << f;
      const double column = left + (f == 0 ? 0 : tab_points.at(f - 1));
      EXPECT_NEAR(printed[i][f].left, column, 0.5) << "line " << i << " field " << f << " (" << fields[f] << ")";
    }
  }
  return words.empty() ? 0 : words.back().page;
}

// The same words at the same places on the same pages in both files. The
// tops are compared from the first line of each page: a renderer that
// embeds the font anew may report its boxes a little higher or lower.
inline void ExpectSamePages(const std::string& seen_pdf, const std::string& expected_pdf) {
  const std::vector<std::vector<PrintedWord>> seen = PrintedLines(PrintedWords(seen_pdf));
  const std::vector<std::vector<PrintedWord>> expected = PrintedLines(PrintedWords(expected_pdf));
  ASSERT_EQ(seen.size(), expected.size()) << "lines";
  double seen_first = 0;
  double expected_first = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (i == 0 || seen[i][0].page != seen[i - 1][0].page) seen_first = seen[i][0].top;
    if (i == 0 || expected[i][0].page != expected[i - 1][0].page) expected_first = expected[i][0].top;
    ASSERT_EQ(seen[i].size(), expected[i].size()) << "line " << i;
    for (size_t w = 0; w < seen[i].size(); ++w) {
      const PrintedWord& a = seen[i][w];
      const PrintedWord& b = expected[i][w];
      EXPECT_EQ(a.page, b.page) << b.text;
      EXPECT_EQ(a.text, b.text);
      EXPECT_NEAR(a.left, b.left, 0.5) << b.text;
      EXPECT_NEAR(a.top - seen_first, b.top - expected_first, 0.5) << b.text;
    }
  }
}

}  // namespace kestrel::app
