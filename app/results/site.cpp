#include "app/results/site.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

#include "app/results/site_model.h"
#include "app/results/site_page.h"
#include "app/results/text_table.h"
#include "platform/file_io.h"
#include "platform/folder_exchange.h"

namespace kestrel::results {

namespace fs = std::filesystem;

namespace {

constexpr int kNoUsableBlock = 1;
constexpr int kBadOutput = 2;

// Why the output folder cannot be used, or empty when it can.
std::string RefuseOutput(const SiteOptions& options, const fs::path& output) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(output, error);
  const std::string quoted = "\"" + options.output + "\"";
  for (const std::string& folder : options.folders) {
    const fs::path input = ResolvedPath(folder);
    if (input == output) return "--output " + quoted + " names an input file or folder";
    // Replacing the output folder would remove the results files inside it.
    if (PathWithin(input, output)) return "--output " + quoted + " holds the input \"" + folder + "\"";
  }
  if (fs::exists(status) && !fs::is_directory(status)) return "--output " + quoted + " is a file, not a folder";
  if (fs::is_directory(status)) {
    // Only a folder this command wrote, or an empty one, is replaced: the
    // whole folder goes, and another folder's files would go with it.
    const bool empty = fs::is_empty(output, error);
    if (!empty && !fs::exists(output / kSiteMark, error)) {
      return "--output " + quoted + " is a folder that holds other files than a site of kestrel-results";
    }
  }
  return "";
}

bool WriteFile(const fs::path& path, const std::string& bytes, std::string& reason) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  int error = platform::WriteAll(fd, bytes.data(), bytes.size());
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) reason = std::strerror(error);
  return error == 0;
}

void RemoveQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Puts the written folder at output: the old site, if any, goes only once
// the new one is in its place.
bool MoveIntoPlace(const fs::path& written, const fs::path& output, std::string& reason) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(output, error))) {
    if (::rename(written.c_str(), output.c_str()) == 0) return true;
    reason = std::strerror(errno);
    return false;
  }
  int failure = platform::ExchangePaths(written, output);
  if (failure == 0) {
    RemoveQuietly(written);  // now the old site
    return true;
  }
  if (failure != EINVAL && failure != ENOSYS) {
    reason = std::strerror(failure);
    return false;
  }
  // A file system that cannot exchange: the old site steps aside first.
  const fs::path aside = written.string() + ".old";
  if (::rename(output.c_str(), aside.c_str()) != 0 || ::rename(written.c_str(), output.c_str()) != 0) {
    reason = std::strerror(errno);
    ::rename(aside.c_str(), output.c_str());
    return false;
  }
  RemoveQuietly(aside);
  return true;
}

}  // namespace

fs::path ResolvedPath(const std::string& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path), error);
  return error ? fs::absolute(path).lexically_normal() : resolved;
}

bool PathWithin(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  for (auto i = inner.begin(); o != outer.end(); ++i, ++o) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

int RunSite(const SiteOptions& options, std::ostream& out, std::ostream& err) {
  const fs::path output = ResolvedPath(options.output);
  if (const std::string refusal = RefuseOutput(options, output); !refusal.empty()) {
    err << Printable(kProgramName + ": " + refusal) << "\n";
    return kBadOutput;
  }
  // The site is written beside its place, on the same file system, so that
  // it can be moved there in one step.
  std::string name = ".";
  name.append(output.filename().string()).append(".tmp-XXXXXX");
  std::string pattern = (output.parent_path() / name).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    err << Printable(kProgramName + ": Cannot create folder \"" + options.output + "\". " + std::strerror(errno)) << "\n";
    return kBadOutput;
  }
  const fs::path written = pattern;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(written.c_str(), 0777 & ~mask);

  // Neither the site being written nor the old one is read back as input,
  // when they lie inside an input folder.
  const SiteModel model = BuildSiteModel(options.folders, {output.string(), written.string()});
  for (const std::string& problem : model.problems) err << Printable(kProgramName + ": " + problem) << "\n";
  for (const std::string& note : model.notes) err << Printable(kProgramName + ": note: " + note) << "\n";
  if (model.usable_blocks == 0) {
    RemoveQuietly(written);
    std::string folders;
    for (const std::string& folder : options.folders) folders += " \"" + folder + "\"";
    err << Printable(kProgramName + ": no usable results block under" + folders) << "\n";
    return kNoUsableBlock;
  }
  std::string reason;
  bool written_all = true;
  for (std::size_t m = 0; m < model.machines.size() && written_all; ++m) {
    written_all = WriteFile(written / model.machines[m].page, RenderMachinePage(model, m), reason);
  }
  const std::pair<const char*, std::string (*)(const SiteModel&)> files[] = {
      {kSiteRankingCsv, RenderRankingCsv}, {kSiteRankingJson, RenderRankingJson},
      {kSiteBlocksCsv, RenderBlocksCsv},   {kSiteBlocksJson, RenderBlocksJson},
      {kSitePage, RenderSitePage}};
  for (const auto& [file, render] : files) written_all = written_all && WriteFile(written / file, render(model), reason);
  if (!written_all ||
      !WriteFile(written / kSiteMark, "A site written by kestrel-results site; it replaces this folder whole.\n",
                 reason) ||
      !MoveIntoPlace(written, output, reason)) {
    RemoveQuietly(written);
    err << Printable(kProgramName + ": Cannot write the site to \"" + options.output + "\". " + reason) << "\n";
    return kNoUsableBlock;
  }
  out << "Wrote " << (fs::path(options.output) / kSitePage).string() << ": " << model.machines.size()
      << (model.machines.size() == 1 ? " machine, " : " machines, ") << model.files.size()
      << (model.files.size() == 1 ? " results file" : " results files") << "\n";
  return 0;
}

}  // namespace kestrel::results
