// The results site as HTML pages, the overview and one page per machine:
// every text from the files escaped, the style and script inside each page,
// nothing fetched; and the downloads beside them.
#pragma once

#include <string>

#include "app/results/site_model.h"

namespace kestrel::results {

// The downloads beside the pages: the ranking, and every line of every
// block read.
inline constexpr char kSiteRankingCsv[] = "ranking.csv";
inline constexpr char kSiteRankingJson[] = "ranking.json";
inline constexpr char kSiteBlocksCsv[] = "blocks.csv";
inline constexpr char kSiteBlocksJson[] = "blocks.json";

// Text as HTML character data or attribute value: & < > " ' escaped.
std::string EscapeHtml(const std::string& text);

// The overview: machines, ranking, validation matrix, each candidate's runs.
std::string RenderSitePage(const SiteModel& model);

// Machine m's page, named model.machines[m].page beside the overview.
std::string RenderMachinePage(const SiteModel& model, std::size_t m);

// The downloads, by name.
std::string RenderRankingCsv(const SiteModel& model);
std::string RenderRankingJson(const SiteModel& model);
std::string RenderBlocksCsv(const SiteModel& model);
std::string RenderBlocksJson(const SiteModel& model);

}  // namespace kestrel::results
