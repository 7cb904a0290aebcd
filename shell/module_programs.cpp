/*
 * Builds the catalogue of candidates from the programs a manifest lists, each asked for its
 * entries in a child process. ReadModuleManifest turns the manifest into ModuleProgram values and
 * throws CatalogueError when it is unreadable or damaged. LoadModuleCatalogues checks each program
 * with ModuleProgramProblem before starting it and merges the answers in manifest order. A module
 * that fails one of these checks is left out with a text saying why, and the rest still load. When
 * one program is named outright, LoadWorkbenchCatalogue takes that program's list instead and
 * reads no manifest.
 */
#include "shell/module_programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "platform/child_process.h"
#include "platform/file_digest.h"
#include "platform/file_io.h"
#include "platform/program_headers.h"
#include "report/report_line.h"

namespace kestrel {

namespace {

constexpr char kManifestHead[] = "KESTREL-MODULES-1";

// Only lower-case digits pass, and the length must match exactly, so "AB" fails for size 2 and
// "ab" passes.
bool AllHex(const std::string& text, std::size_t size) {
  if (text.size() != size) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A program's file name in the manifest: one name beside it, nothing that
// leads elsewhere.
bool IsPlainFileName(const std::string& name) {
  // The name is appended to the manifest's folder, so a slash could lead out of it, and a NUL
  // would cut the path short where it is passed on as a C string.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string LeftOut(const ModuleProgram& module, const std::string& why) {
  return "candidate module " + module.module + " is left out: " + why;
}

}  // namespace

// The function's own fingerprint wins over the module's, which stands in for functions the
// manifest does not list. The result refers into module, so module must outlive it.
const std::string& BuildFingerprint(const ModuleProgram& module, const std::string& name) {
  const auto function = module.functions.find(name);
  return function != module.functions.end() ? function->second : module.fingerprint;
}

// The root folder already ends in a slash, so none is added after it.
std::string ModulesManifestPath(const std::string& executable_folder) {
  return (executable_folder == "/" ? executable_folder : executable_folder + "/") + kModulesFolder + "/" +
         kModulesManifest;
}

std::vector<ModuleProgram> ReadModuleManifest(const std::string& path) {
  std::string text;
  if (!platform::ReadWholeFile(path, text)) {
    throw CatalogueError("the manifest of the candidates' programs " + path + " cannot be read (" +
                         std::strerror(errno) + ")");
  }
  const std::string folder = platform::FolderOf(path);
  std::vector<ModuleProgram> modules;
  std::size_t at = 0;
  for (int line_number = 1; at < text.size(); ++line_number) {
    const std::size_t end = text.find('\n', at);
    const auto damaged = [&] {
      throw CatalogueError("the manifest of the candidates' programs " + path + " is damaged at line " +
                           std::to_string(line_number));
    };
    // Every line must end in a newline, the last one too, so a file cut off in the middle of a
    // line is refused rather than read in part.
    if (end == std::string::npos) damaged();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line_number == 1) {
      if (line != kManifestHead) damaged();
      continue;
    }
    const std::vector<std::string> fields = SplitFields(line);
    // A module line holds at least five fields: file name, module name, one that is not looked at
    // here, a fingerprint of 16 hex digits and a digest of 64. The size test comes first because
    // the others index into fields.
    if (fields.size() < 5 || !IsPlainFileName(fields[0]) || fields[1].empty() || !AllHex(fields[3], 16) ||
        !AllHex(fields[4], 64)) {
      damaged();
    }
    ModuleProgram module{folder + "/" + fields[0], fields[1], fields[3], fields[4], {}};
    for (std::size_t i = 5; i < fields.size(); ++i) {
      // The last equals sign splits the field, so a function name may hold one itself: "a=b="
      // followed by 16 hex digits gives the name "a=b".
      const std::size_t equals = fields[i].rfind('=');
      if (equals == std::string::npos || equals == 0 || !AllHex(fields[i].substr(equals + 1), 16)) damaged();
      module.functions[fields[i].substr(0, equals)] = fields[i].substr(equals + 1);
    }
    modules.push_back(std::move(module));
  }
  // An empty file never enters the loop, so its missing head line has to be caught here.
  if (text.empty()) {
    throw CatalogueError("the manifest of the candidates' programs " + path + " is damaged at line 1");
  }
  return modules;
}

// Returns an empty text when nothing is wrong. The tests run in order and the first that fails
// gives the reason, so the digest is taken only of a regular file this process may execute.
std::string ModuleProgramProblem(const ModuleProgram& module) {
  const std::string& program = module.program;
  struct stat status {};
  if (stat(program.c_str(), &status) != 0) {
    return "its program " + program + " cannot be found (" + std::strerror(errno) + ")";
  }
  if (!S_ISREG(status.st_mode) || access(program.c_str(), X_OK) != 0) {
    return "its program " + program + " is not an executable file";
  }
  const std::optional<std::string> digest = platform::FileSha256(program);
  if (!digest) return "its program " + program + " cannot be read (" + std::strerror(errno) + ")";
  if (*digest != module.digest) {
    return "its program " + program + " is not the one this build wrote: it was changed after the build";
  }
  const std::string headers = platform::ProgramHeaderProblem(program);
  if (!headers.empty()) return "its program " + program + " " + headers;
  return "";
}

ModulesCatalogue LoadWorkbenchCatalogue(const std::string& one_program, const std::string& executable_folder,
                                        const std::function<void(const std::string& line)>& show_printed) {
  // Entries taken this way keep the fingerprint and program they came with; nothing is compared
  // with a manifest.
  if (!one_program.empty()) {
    ProgramCatalogue catalogue = LoadCatalogue(one_program, show_printed);
    return {std::move(catalogue.entries), std::move(catalogue.left_out)};
  }
  return LoadModuleCatalogues(ReadModuleManifest(ModulesManifestPath(executable_folder)), show_printed);
}

ModulesCatalogue LoadModuleCatalogues(const std::vector<ModuleProgram>& modules,
                                      const std::function<void(const std::string& line)>& show_printed,
                                      std::chrono::milliseconds time_limit) {
  // The programs answer side by side, a few at a time, and are read in
  // module order.
  const std::size_t count = modules.size();
  std::vector<std::string> problems(count);
  std::vector<std::unique_ptr<platform::ChildProcess>> children(count);
  std::size_t started = 0;
  // Starts the modules before index end that have not been started yet; started only grows, so
  // none starts twice. A module with a problem gets no child, and its place in children stays
  // null.
  const auto start_until = [&](std::size_t end) {
    for (; started < std::min(end, count); ++started) {
      const ModuleProgram& module = modules[started];
      problems[started] = ModuleProgramProblem(module);
      if (!problems[started].empty()) continue;
      try {
        children[started] =
            std::make_unique<platform::ChildProcess>([](int) {}, CatalogueRequest(module.program, time_limit));
      } catch (const CatalogueError& error) {
        problems[started] = error.what();
      }
    }
  };
  ModulesCatalogue catalogue;
  std::map<std::string, std::string> module_of;  // by candidate name
  for (std::size_t k = 0; k < count; ++k) {
    // The window moves on with k: if the limit were 4, modules 0 to 3 would be started at k = 0
    // and module 4 at k = 1. Those before k have ended by then, so no more than the limit run at
    // once.
    start_until(k + kCatalogueChildrenAtOnce);
    const ModuleProgram& module = modules[k];
    // This must come before children[k] is used, which is null for a module with a problem.
    if (!problems[k].empty()) {
      catalogue.left_out.push_back(LeftOut(module, problems[k]));
      continue;
    }
    // Every running child's pipes are read while this one is awaited, so
    // that none stalls on a full pipe meanwhile.
    while (!children[k]->ended()) {
      // Child k has not ended here, so the list handed to WaitForAny holds at least that one.
      std::vector<platform::ChildProcess*> running;
      for (const auto& child : children) {
        if (child && !child->ended()) running.push_back(child.get());
      }
      platform::ChildProcess::WaitForAny(running);
    }
    ProgramCatalogue own;
    try {
      // What a module printed is shown under its own name.
      const auto shown_as_module = [&](const std::string& line) {
        if (show_printed) show_printed(module.module + ": " + line);
      };
      own = CatalogueOfEnd(module.program, children[k]->end(), shown_as_module, time_limit);
    } catch (const CatalogueError& error) {
      catalogue.left_out.push_back(LeftOut(module, error.what()));
      continue;
    }
    children[k].reset();
    // A program that claims another fingerprint than the build took of its
    // module's code is not telling the truth about itself.
    bool forged = false;
    // All entries are checked before any is added, so one wrong fingerprint leaves out the whole
    // module, including its own left-out texts. An entry that claims none passes and gets the
    // manifest's below.
    for (const TFunctionEntry& entry : own.entries) {
      const std::string& built = BuildFingerprint(module, entry.Name);
      if (!entry.Fingerprint.empty() && entry.Fingerprint != built) {
        catalogue.left_out.push_back(LeftOut(module, "the candidates' program " + module.program +
                                                         " claims the fingerprint " + entry.Fingerprint + " for " +
                                                         entry.Name + ", but the build took " + built +
                                                         " of its code"));
        forged = true;
        break;
      }
    }
    if (forged) continue;
    for (const std::string& text : own.left_out) {
      catalogue.left_out.push_back("candidate module " + module.module + ": " + text);
    }
    for (TFunctionEntry& entry : own.entries) {
      // emplace keeps the entry already there, so the first module in manifest order owns a name,
      // whichever child answered first. If modules A and B both list "f", B's is left out and the
      // text names A.
      const auto [first, fresh] = module_of.emplace(entry.Name, module.module);
      if (!fresh) {
        catalogue.left_out.push_back("candidate module " + module.module + ": " + entry.Name +
                                     " is left out: candidate module " + first->second + " lists it already");
        continue;
      }
      // From here on the entry carries the manifest's fingerprint and the path of the program it
      // came from.
      entry.Fingerprint = BuildFingerprint(module, entry.Name);
      entry.Program = module.program;
      catalogue.entries.push_back(std::move(entry));
    }
  }
  return catalogue;
}

}  // namespace kestrel
