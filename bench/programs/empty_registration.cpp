// The start-up list of bench_candidate_child's program: one empty
// candidate, and a "suite" of one call of it (suite=one-call), so that what
// the bench times is the child's own cost. For bench_chatty_candidates, a
// suite that is slow and chatty (suite=chatty): it naps (3 s for index 0,
// 0.3 s for the rest), prints 2 MiB, and fails with a dialog of
// `dialog-kib` KiB of escape bytes.
#include <time.h>
#include <unistd.h>

#include <string>

#include "candidates/registration.h"
#include "candidates/trim_contract.h"
#include "catalogue/catalogue.h"
#include "shell/candidate_work.h"

namespace kestrel {

namespace {

void EmptyCandidate(CountedString, CountedString*) {}

}  // namespace

void RegisterAllCandidates() { RegisterFunction("Trim_EMP_Pas_1_a", EmptyCandidate); }

bool FixtureWorkSeams(const WorkRequest& request, WorkSeams& seams) {
  if (request.Has("suite") && request.Text("suite") == "chatty") {
    const long index = request.Has("index") ? static_cast<long>(request.Integer("index", 0, 1000)) : 0;
    const std::size_t dialog_bytes =
        static_cast<std::size_t>(request.Has("dialog-kib") ? request.Integer("dialog-kib", 0, 4096) : 0) << 10;
    seams.validation_suite = [index, dialog_bytes](const std::vector<TTestSet>&, const ValidationHost& host) {
      const long ms = index == 0 ? 3000 : 300;
      const timespec nap{ms / 1000, (ms % 1000) * 1000000L};
      nanosleep(&nap, nullptr);
      const std::string line = std::string(1023, index % 2 == 0 ? 'x' : '\x9b') + "\n";
      for (std::size_t sent = 0; sent < (2u << 20); sent += line.size()) (void)!write(1, line.data(), line.size());
      host.message_box(std::string(dialog_bytes, '\x1b'), "Error");
      return false;
    };
    return true;
  }
  if (!request.Has("suite") || request.Text("suite") != "one-call") return false;
  seams.validation_suite = [](const std::vector<TTestSet>&, const ValidationHost&) {
    StringVar result;
    CurrentFunction(nullptr, result.address());
    return true;
  };
  return true;
}

}  // namespace kestrel
