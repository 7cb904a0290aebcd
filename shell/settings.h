// The settings file: which candidate is selected and whether validation
// failures open the error dialog, kept from one run to the next.
#pragma once

#include <string>

namespace kestrel {

class TMainForm;

constexpr const char* kSettingsFileName = "Kestrel.Ini";
constexpr const char* kSettingsSection = "Settings";
constexpr const char* kSelectedFunctionKey = "SelectedFunction";
constexpr const char* kShowErrorDialogKey = "ShowErrorDialog";

// Where the settings live: one file for every working directory and program
// folder, in the user's configuration folder ($XDG_CONFIG_HOME when it is an
// absolute path, else ~/.config).
std::string SettingsFilePath();

// The selection (clamped by the selection list's rules) and the check box
// from the file at path; a missing file, key or value gives index 0 and an
// unticked box. Never creates the file.
void LoadSettings(TMainForm& form, const std::string& path);
// Writes both keys, changed or not, keeping everything else in the file.
// Throws "Unable to write to %s" with the path when the write fails.
void SaveSettings(TMainForm& form, const std::string& path);

}  // namespace kestrel
