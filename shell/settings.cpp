/*
 * Works out the per-user settings path and moves two values between a profile file and the form:
 * loading pushes them into the selection list and the window, saving reads them back from there.
 */
#include "shell/settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/profile_file.h"
#include "shell/main_form.h"

namespace kestrel {

std::string SettingsFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty or relative value is passed over like an unset one.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/" + kSettingsFileName;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    // The C library owns the storage behind pw_dir, so the path is copied into the returned string
    // below.
    const passwd* user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : nullptr;
  }
  if (home == nullptr || home[0] != '/') return kSettingsFileName;  // no home at all: the working folder
  return std::string(home) + "/.config/" + kSettingsFileName;
}

void LoadSettings(TMainForm& form, const std::string& path) {
  const platform::ProfileFile profile = platform::ProfileFile::Load(path);
  form.FunctionSelectionRadioGroup.SetItemIndex(profile.ReadInteger(kSettingsSection, kSelectedFunctionKey, 0));
  form.window().SetShowErrorDialogChecked(profile.ReadInteger(kSettingsSection, kShowErrorDialogKey, 0) != 0);
}

void SaveSettings(TMainForm& form, const std::string& path) {
  // Loaded first so that the file's other entries are still there when Save writes it back.
  platform::ProfileFile profile = platform::ProfileFile::Load(path);
  profile.WriteInteger(kSettingsSection, kSelectedFunctionKey, form.FunctionSelectionRadioGroup.ItemIndex());
  profile.WriteString(kSettingsSection, kShowErrorDialogKey, form.window().ShowErrorDialogChecked() ? "1" : "0");
  profile.Save();
}

}  // namespace kestrel
