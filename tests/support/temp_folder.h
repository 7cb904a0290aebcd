// A fresh folder for one test, and the small file helpers the tests use to
// plant and read back files in it.
#pragma once

#include <string>

namespace kestrel::testing {

// Makes a new, empty folder under $TMPDIR (or /tmp), named after `label`
// so that a left-over folder says which test made it, and removes it with
// everything in it when it goes. A folder that cannot be made throws; one
// that cannot be removed fails the running test.
class TempFolder {
 public:
  explicit TempFolder(const std::string& label);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's absolute path, without a trailing slash.
  const std::string& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Makes `folder` the working folder and goes back to the one before when it
// goes, for code that writes beside itself. Throws if either cannot be
// read or entered; failing to go back fails the running test.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const std::string& folder);
  ~ScopedWorkingFolder();
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  std::string previous_;
};

// The whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Replaces the file with exactly `bytes` (nothing is written when the file
// cannot be opened: the test's later checks show it).
void WriteFileBytes(const std::string& path, const std::string& bytes);
// True when `path` names a file or folder (a link counts by its target).
bool FileExists(const std::string& path);

}  // namespace kestrel::testing
