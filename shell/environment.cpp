// The real machine behind the main window: the system texts, the locale's
// clock, the settings file's place and an immediate exit.
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "benchmark/length_profile.h"
#include "benchmark/pass_order.h"
#include "catalogue/narrowing.h"
#include "platform/file_io.h"
#include "report/machine_identity.h"
#include "shell/candidate_program.h"
#include "shell/main_form.h"
#include "shell/settings.h"
#include "sysinfo/build_commit.h"
#include "sysinfo/cpu_features.h"
#include "sysinfo/quillon_cpuid.h"
#include "sysinfo/system_info.h"

namespace kestrel {

namespace {

std::string ExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return "kestrel";
  path.resize(static_cast<std::size_t>(length));
  return path;
}

// The current time in one of the locale's formats (%x short date, %X long
// time).
std::string LocalTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  const std::size_t length = std::strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

// KESTREL_INTERLEAVE=1 measures every pass of Benchmark All in a random
// order, KESTREL_INTERLEAVE=runs every round of the spread schedule;
// KESTREL_INTERLEAVE_SEED gives the first run's seed, to repeat the order
// of an earlier run (the stability summary names each run's seed).
std::optional<uint32_t> InterleaveSeed() {
  if (const char* text = std::getenv("KESTREL_INTERLEAVE_SEED")) {
    uint32_t seed = 0;
    const char* end = text + std::char_traits<char>::length(text);
    const auto [at, error] = std::from_chars(text, end, seed);
    if (error == std::errc() && at == end && at != text) return seed;
  }
  return std::random_device{}();
}

}  // namespace

MainFormEnvironment MainFormEnvironment::Real(std::vector<std::string> arguments) {
  MainFormEnvironment environment;
  environment.os_description = [] { return OsDescription(); };
  environment.cpu_description = [] { return CpuDescription(); };
  environment.prepare_cpu_description = [] { MeasureClockRateAhead(); };
  environment.cpu_feature_text = [] { return CpuFeatureText(); };
  environment.program_version = [] { return ProgramVersion(); };
  environment.compiler_name = [] { return CompilerName(); };
  environment.compiler_settings = [] { return CompilerSettings(); };
  environment.target_name = [] { return std::string(TargetNames.at(ProcessorTarget)); };
  environment.target_file_tag = [] { return TargetFileTag(); };
  // Read once, now: a program file replaced or removed while a long run goes
  // on (a rebuild) reads back from /proc with " (deleted)" appended.
  const std::string path = ExecutablePath();
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string folder = platform::FolderOf(path);
  environment.executable_name = [name] { return name; };
  environment.executable_folder = [folder] { return folder; };
  environment.candidates_program = CandidatesProgramPath();
  environment.short_date = [] { return LocalTime("%x"); };
  environment.long_time = [] { return LocalTime("%X"); };
  environment.iso_time = [] {
    // strftime's %z has no colon ("+0100"); ISO 8601's extended form does.
    std::string text = LocalTime("%Y-%m-%dT%H:%M:%S%z");
    if (text.size() > 2) text.insert(text.size() - 2, ":");
    return text;
  };
  environment.machine_identity = [](const std::string& cpu) { return ThisMachineIdentity(cpu); };
  environment.settings_path = SettingsFilePath();
  environment.arguments = std::move(arguments);
  if (const char* patterns = std::getenv(kCandidatesVariable)) environment.candidate_patterns = patterns;
  if (const char* options = std::getenv("KESTREL_BUILD_OPTIONS")) environment.build_options = options;
  if (const char* host = std::getenv("KESTREL_HOST")) environment.host_name = host;
  if (const char* check = std::getenv(kCheckVariable)) environment.validation_check = check;
  if (const char* profile = std::getenv(kProfileVariable)) environment.profile = profile;
  environment.exit_process = [](int code) { std::exit(code); };
  // A value the variable does not take is kept as the error every
  // benchmark command fails with before it runs anything.
  if (const std::optional<BenchmarkSchedule> schedule =
          ParseSchedule(std::getenv(kScheduleVariable), environment.schedule_error)) {
    environment.schedule = *schedule;
  }
  if (environment.schedule != BenchmarkSchedule::List) environment.interleave_seed = InterleaveSeed();
  if (const std::optional<BenchmarkTiming> timing = ParseTiming(std::getenv(kTimingVariable), environment.timing_error)) {
    environment.timing = *timing;
  }
  environment.build_commit = [] { return BuildCommit(); };
  environment.extended_cpu_features = [] { return ExtendedCpuFeatures(); };
  const char* settle = std::getenv("KESTREL_SETTLE");
  environment.settle = settle != nullptr && std::string(settle) == "1";
  return environment;
}

}  // namespace kestrel
