// The results site as one HTML page: every text from the files escaped, the
// style and script inside, nothing fetched.
#pragma once

#include <string>

#include "app/results/site_model.h"

namespace kestrel::results {

// Text as HTML character data or attribute value: & < > " ' escaped.
std::string EscapeHtml(const std::string& text);

std::string RenderSitePage(const SiteModel& model);

}  // namespace kestrel::results
