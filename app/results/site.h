// kestrel-results site: one offline web page over the results files of many
// machines, written into a folder that it replaces whole.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace kestrel::results {

struct SiteOptions {
  std::vector<std::string> folders;
  std::string output;
};

// The overview's file inside the output folder (each machine's page lies
// beside it), and the mark that tells a folder
// this command wrote, which it may replace, from any other.
inline constexpr char kSitePage[] = "index.html";
inline constexpr char kSiteMark[] = ".kestrel-results-site";

// The path with links and dots resolved as far as it exists; whether inner
// is outer or lies inside it.
std::filesystem::path ResolvedPath(const std::string& path);
bool PathWithin(const std::filesystem::path& inner, const std::filesystem::path& outer);

// 0 when the site was written; 1 when no folder held a usable block or the
// site could not be written; 2 when --output cannot be the site's folder
// (nothing is written then).
int RunSite(const SiteOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kestrel::results
