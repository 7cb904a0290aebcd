// The stand-ins a request to a fixture program may name in its fields
// "suite", "counter" and "gauge" (a name, or name:number).
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "candidates/registration.h"
#include "benchmark/random.h"
#include "catalogue/catalogue.h"
#include "platform/child_process.h"
#include "platform/counter.h"
#include "shell/candidate_work.h"
#include "support/stand_in_catalogue.h"

namespace kestrel {

namespace {

// The name and the number after its colon (0 without one).
std::pair<std::string, long> Split(const std::string& value) {
  const std::size_t colon = value.find(':');
  if (colon == std::string::npos) return {value, 0};
  return {value.substr(0, colon), std::strtol(value.c_str() + colon + 1, nullptr, 10)};
}

// Trims " A " through CurrentFunction, saying it is in test 1 as the suite
// does: quicker than the suite where the sanitizers slow it down.
bool StandInSuite(const std::vector<TTestSet>&, const ValidationHost&) {
  platform::NoteChildProgress(1);
  static constexpr auto kInput = MakeLiteral(" A ");
  StringVar result;
  CurrentFunction(kInput.handle(), result.address());
  return result.length() == 1 && StringChars(result.get())[0] == 'A';
}

}  // namespace

bool FixtureWorkSeams(const WorkRequest& request, WorkSeams& seams) {
  if (request.Has("suite")) {
    const std::string suite = request.Text("suite");
    const long index = request.Has("index") ? static_cast<long>(request.Integer("index", 0, 1000)) : 0;
    if (suite == "pass") {
      seams.validation_suite = [](const std::vector<TTestSet>&, const ValidationHost&) { return true; };
    } else if (suite == "stand-in") {
      seams.validation_suite = StandInSuite;
    } else if (suite == "idle-priority") {
      seams.validation_suite = [](const std::vector<TTestSet>&, const ValidationHost&) {
        return getpriority(PRIO_PROCESS, 0) == 19;
      };
    } else if (suite == "slower-first") {
      // Earlier candidates take longer, so that the children end in
      // reverse order; a failing one asks for a dialog naming its position.
      seams.validation_suite = [index](const std::vector<TTestSet>& data, const ValidationHost& host) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40 * (8 - index)));
        static constexpr auto kInput = MakeLiteral(" A ");
        StringVar result;
        CurrentFunction(kInput.handle(), result.address());
        (void)data;
        const bool passed = result.length() == 1;
        if (!passed && host.show_error_dialog()) host.message_box("candidate " + std::to_string(index), "Error");
        return passed;
      };
    } else if (suite == "fails-the-thrower") {
      // Fails StandInThrows alone, with a dialog where one is asked for.
      seams.validation_suite = [](const std::vector<TTestSet>&, const ValidationHost& host) {
        if (CurrentFunction == testing::StandInThrows) {
          if (host.show_error_dialog()) host.message_box("Test 1 failed", "Validation");
          return false;
        }
        return true;
      };
    } else if (suite == "sleeps") {
      seams.validation_suite = [](const std::vector<TTestSet>&, const ValidationHost&) {
        for (;;) sleep(1000);
        return true;
      };
    } else if (suite == "one-call") {
      // One call on " A ", its result shown as the dialog.
      seams.validation_suite = [](const std::vector<TTestSet>&, const ValidationHost& host) {
        platform::NoteChildProgress(1);
        StringVar input(" A ", 3);
        StringVar result;
        CurrentFunction(input.get(), result.address());
        host.message_box(std::string(StringChars(result.get()), static_cast<std::size_t>(result.length())), "Result");
        return true;
      };
    } else if (suite == "seed-and-draws") {
      // The seed it starts at as the dialog, then 10 * (index + 1) draws.
      seams.validation_suite = [index](const std::vector<TTestSet>&, const ValidationHost& host) {
        host.message_box(std::to_string(RandomSeed), "Seed");
        for (long i = 0; i < 10 * (index + 1); ++i) RandomInt(2);
        return true;
      };
    } else if (suite == "parent-memory-closed") {
      // Passes when the workbench's memory cannot be opened.
      seams.validation_suite = [](const std::vector<TTestSet>&, const ValidationHost&) {
        const std::string path = "/proc/" + std::to_string(getppid()) + "/mem";
        const int fd = open(path.c_str(), O_RDONLY);
        const bool closed = fd < 0 && errno == EACCES;
        if (fd >= 0) close(fd);
        return closed;
      };
    } else if (suite != "real") {
      return false;
    }
  }
  if (request.Has("counter")) {
    const auto [counter, number] = Split(request.Text("counter"));
    if (counter == "zero") {
      seams.query_counter = [](int64_t& value) {
        value = 0;
        return true;
      };
    } else if (counter == "nice") {
      // Reads 0 while the child runs at nice -10 (root) or at most `number`.
      seams.query_counter = [own = number](int64_t& value) {
        const int nice = getpriority(PRIO_PROCESS, 0);
        value = 0;
        return getuid() == 0 ? nice == -10 : nice <= own;
      };
    } else if (counter == "at8-aborts-from-run") {
      // The platform's counter, but StandInTrimAt8 aborts from spread run
      // `number` on: a candidate that fails mid-pass.
      const bool aborts = request.Has("run") && request.Integer("run", 0, 1000) >= number;
      seams.query_counter = [aborts](int64_t& value) {
        if (aborts && CurrentFunction == testing::StandInTrimAt8) abort();
        return platform::QueryPerformanceCounter(value);
      };
    } else if (counter == "on-cpu") {
      // Fails anywhere but on processor `number`.
      seams.query_counter = [cpu = number](int64_t& value) {
        value = 0;
        return sched_getcpu() == cpu;
      };
    } else {
      return false;
    }
  }
  if (request.Has("gauge")) {
    if (request.Text("gauge") != "steady") return false;
    seams.read_gauge = [](int readings, int) { return GaugeReadings{std::vector<int64_t>(readings, 1000), {}}; };
  }
  return true;
}

}  // namespace kestrel
