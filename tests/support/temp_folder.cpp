/*
 * Gives tests a folder of their own, a temporary change of working folder and plain byte-wise file
 * access. Both classes do their work in the constructor and undo it in the destructor, where a
 * failure is reported to the running test and not thrown.
 */
#include "support/temp_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace kestrel::testing {

namespace {

std::string TempRoot() {
  const char* root = std::getenv("TMPDIR");
  if (root == nullptr || *root == '\0') return "/tmp";
  // Trailing slashes are dropped, so "/var/tmp//" becomes "/var/tmp"; the size check keeps a lone
  // "/".
  std::string text = root;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

TempFolder::TempFolder(const std::string& label) {
  std::string pattern = TempRoot() + "/kestrel-" + label + "-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable, null-terminated copy; the
  // pattern stays whole for the error message.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot make a folder like " + pattern);
  }
  // mkdtemp keeps a relative $TMPDIR relative; tests that change the working
  // folder need the absolute path.
  path_ = std::filesystem::absolute(buffer.data()).string();
}

TempFolder::~TempFolder() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
  if (error) ADD_FAILURE() << "cannot remove " << path_ << ": " << error.message();
}

ScopedWorkingFolder::ScopedWorkingFolder(const std::string& folder) {
  // Read before the change, as it cannot be found out afterwards.
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
  std::error_code error;
  std::filesystem::current_path(previous_, error);
  if (error) ADD_FAILURE() << "cannot go back to " << previous_ << ": " << error.message();
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes can be read back on
  // return.
  std::ofstream(path, std::ios::binary) << bytes;
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

}  // namespace kestrel::testing
