// The results site as HTML pages, the overview and one page per machine:
// every text from the files escaped, the style and script inside each page,
// nothing fetched.
#pragma once

#include <string>

#include "app/results/site_model.h"

namespace kestrel::results {

// Text as HTML character data or attribute value: & < > " ' escaped.
std::string EscapeHtml(const std::string& text);

// The overview: machines, ranking, validation matrix, each candidate's runs.
std::string RenderSitePage(const SiteModel& model);

// Machine m's page, and its file name beside the overview.
std::string RenderMachinePage(const SiteModel& model, std::size_t m);
std::string SiteMachinePage(std::size_t m);

}  // namespace kestrel::results
