#include "shell/automation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

#include "benchmark/length_profile.h"
#include "platform/child_process.h"
#include "report/run_record.h"
#include "shell/main_form.h"

namespace kestrel {

namespace {

// Deletes a results file named relative to the working directory; a file
// that is missing or cannot be deleted is left as it is. Never a folder.
void DeleteIfExists(const std::string& name) {
  struct stat info {};
  if (lstat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) unlink(name.c_str());
}

}  // namespace

bool FindCmdLineSwitch(const std::vector<std::string>& arguments, char letter) {
  const int wanted = std::toupper(static_cast<unsigned char>(letter));
  for (const std::string& argument : arguments) {
    if (argument.size() == 2 && (argument[0] == '-' || argument[0] == '/') &&
        std::toupper(static_cast<unsigned char>(argument[1])) == wanted) {
      return true;
    }
  }
  return false;
}

bool HasAutomationSwitch(const std::vector<std::string>& arguments) {
  return FindCmdLineSwitch(arguments, 'C') || FindCmdLineSwitch(arguments, 'B') ||
         FindCmdLineSwitch(arguments, 'V');
}

void TMainForm::HandleAutomationMessage() {
  const std::vector<std::string>& arguments = environment_.arguments;
  // A narrowing that matched nothing is a mistake in the command: do none of
  // it, and leave the message.
  if (FunctionSelectionRadioGroup.Count() == 0 && !CandidatesNote.empty()) throw std::runtime_error(CandidatesNote);
  const bool benchmark = FindCmdLineSwitch(arguments, 'B');
  // So is a schedule the benchmark does not take, or a check that Validate
  // All does not: refused before -C deletes anything.
  if (benchmark) RefuseUnknownSchedule();
  const std::optional<bool> profile = ParseProfileValue(environment_.profile);
  if (benchmark && !profile) throw std::runtime_error(UnknownProfileNote(environment_.profile));
  if (!benchmark && FindCmdLineSwitch(arguments, 'V') && !ParseValidationCheck(environment_.validation_check)) {
    throw std::runtime_error(UnknownCheckNote(environment_.validation_check));
  }
  if (FindCmdLineSwitch(arguments, 'C')) {
    // Each results file goes with the run records beside it.
    for (const std::string& name : {ValidationFileName, BenchmarkFileName}) {
      DeleteIfExists(name);
      DeleteIfExists(RunRecordPath(name));
    }
  }
  if (!benchmark && !FindCmdLineSwitch(arguments, 'V')) return;  // stays open

  // Paint the window once before the long command starts, without letting
  // a click in.
  window_.Show();
  window_.EnableInput(false);
  window_.ProcessEvents();
  window_.EnableInput(true);
  try {
    if (benchmark && *profile) {
      ProfileLengths();
    } else if (benchmark) {
      BenchmarkAllButtonClick(true);
    } else {
      ValidateAllButtonClick();
    }
  } catch (const platform::StopRequested& stop) {
    if (stop.signal() != 0) throw;  // Ctrl-C or SIGTERM: the console ends with its own code
    // The user closed the window while a candidate ran: the run did not
    // complete and wrote no block, which its caller must be able to tell
    // from a run that did. The window then closes as it would have.
    WriteDiagnostic(std::string("kestrel: ") + stop.what() + " before the run ended; no results block was written");
    environment_.exit_process(kStoppedRunExitCode);
    return;
  }
  // An error that left the command skipped this: the window stays open.
  // The process ends without FormClose, so no settings are written.
  environment_.exit_process(0);
}

}  // namespace kestrel
