// A small profile-file layer: the sectioned "key=value" text format of
// settings files. Section and key names compare without regard to ASCII
// case; a write changes only the line of its key (or adds the section or the
// key) and keeps every other section, key, comment and blank line as it was.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kestrel::platform {

class ProfileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Optional blanks and sign, then decimal digits or 0x/0X and hexadecimal
// digits, then optional blanks; the value must fit a signed 32-bit integer.
// False for anything else, leaving value untouched.
bool ParseProfileInteger(const std::string& text, int32_t& value);

class ProfileFile {
 public:
  // Reads the file at path. A missing or unreadable file is an empty
  // profile; reading never creates anything. A file that exists but cannot
  // be read is never replaced: Save then fails.
  static ProfileFile Load(const std::string& path);

  const std::string& path() const { return path_; }

  // The value of the first key of that name in the first section of that
  // name, without surrounding blanks and without one pair of enclosing
  // quotes; false when there is none.
  bool Find(const std::string& section, const std::string& key, std::string& value) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value) const;
  // The default when the key is missing or its value is no integer.
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t default_value) const;

  // Replaces the key's value in memory, or adds the key at the end of its
  // section, or adds the section at the end of the file.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);

  // Replaces the file's content with the profile through ReplaceFileContent
  // (a rename where the folder allows, so that a failed write leaves the old
  // file whole; never over a file that may not be written). Creates the
  // folder when it is missing. Throws ProfileError "Unable to write to %s"
  // with the path.
  void Save() const;

  // The file's text as Save writes it.
  std::string Text() const;

 private:
  explicit ProfileFile(std::string path) : path_(std::move(path)) {}

  // Index of the section's header line, or -1.
  int FindSection(const std::string& section) const;
  // Index of the key's line within the section starting after header, or -1.
  int FindKey(int header, const std::string& key) const;

  std::string path_;
  std::vector<std::string> lines_;  // without their line ends
  std::string line_end_ = "\n";
  bool unreadable_ = false;
};

}  // namespace kestrel::platform
