/*
 * Holds a settings file as a list of lines and answers lookups by scanning that list, so the text
 * itself is the only state and no index has to be kept in step. Load splits the file into lines,
 * Find and the Read calls search them, the Write calls change them in memory, and nothing reaches
 * the disk until Save. Text joins the lines again with the line end Load detected. Reading and
 * writing share the same search helpers, so a write changes the very line a read would have found.
 */
#include "platform/profile_file.h"

#include "platform/file_io.h"
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace kestrel::platform {

namespace {

// No '\n' here, because Load has already split the text at that character.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only, independent of the locale; bytes of other characters must match
// exactly.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The section name of a header line "[name]", or false for any other line.
bool SectionName(const std::string& line, std::string& name) {
  const std::string trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() != '[') return false;
  const std::size_t close = trimmed.find(']');
  // Text after the bracket is ignored, and a missing bracket takes the rest of the line: "[ Video
  // ] x" has its bracket at 8, so seven characters are cut out and trimmed to "Video".
  name = Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

bool IsComment(const std::string& line) {
  const std::string trimmed = Trim(line);
  return !trimmed.empty() && (trimmed.front() == ';' || trimmed.front() == '#');
}

// The key of a "key=value" line, or false for any other line.
bool KeyName(const std::string& line, std::string& key) {
  // Without this test a commented-out "; speed=5" would count as a key.
  if (IsComment(line)) return false;
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  key = Trim(line.substr(0, equals));
  return true;
}

// Returns -1 for a character that is no digit; the caller compares the result with its base, which
// is how 'a' fails in a decimal number.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char l = Lower(c);
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// mkdir -p for the settings folder, private to the user like the rest of a
// configuration folder.
bool MakeFolders(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::string parent = FolderOf(folder);
  // Parents are made first, since mkdir creates one level only; a folder that is its own parent
  // ends the recursion.
  if (parent != folder && !MakeFolders(parent)) return false;
  // EEXIST counts as success because another process may have made the folder since the stat.
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

bool ParseProfileInteger(const std::string& text, int32_t& value) {
  const std::string trimmed = Trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-')) negative = trimmed[i++] == '-';
  int base = 10;
  if (i + 1 < trimmed.size() && trimmed[i] == '0' && Lower(trimmed[i + 1]) == 'x') {
    base = 16;
    i += 2;
  }
  // Catches empty text, a lone sign and a bare "0x", none of which has a digit.
  if (i == trimmed.size()) return false;
  int64_t magnitude = 0;
  for (; i < trimmed.size(); ++i) {
    const int digit = HexDigit(trimmed[i]);
    if (digit < 0 || digit >= base) return false;
    magnitude = magnitude * base + digit;
    // One past INT32_MAX has to pass here so that -2147483648 can be read; without the minus sign
    // the check after the loop refuses it.
    if (magnitude > int64_t{INT32_MAX} + 1) return false;  // also stops any overflow
  }
  const int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT32_MAX) return false;
  value = static_cast<int32_t>(signed_value);
  return true;
}

ProfileFile ProfileFile::Load(const std::string& path) {
  ProfileFile profile(path);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return profile;  // no file yet
  std::string text;
  if (!S_ISREG(info.st_mode) || !ReadWholeFile(path, text)) {
    // Reads as empty, but a write must not replace what it could not read.
    profile.unreadable_ = true;
    return profile;
  }
  std::size_t start = 0;
  bool crlf_seen = false;
  // A final '\n' adds no empty line: "a\nb\n" gives two lines, and Text puts the line end back
  // after each.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      crlf_seen = true;
    }
    profile.lines_.push_back(std::move(line));
    start = end + 1;
  }
  // A file written on Windows keeps its carriage returns.
  if (crlf_seen) profile.line_end_ = "\r\n";
  return profile;
}

// The first of several sections with the same name wins; later ones are never searched.
int ProfileFile::FindSection(const std::string& section) const {
  std::string name;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (SectionName(lines_[i], name) && SameName(name, section)) return static_cast<int>(i);
  }
  return -1;
}

// Needs a valid header index, so callers check for -1 first. Stopping at the next header keeps a
// key of another section from matching.
int ProfileFile::FindKey(int header, const std::string& key) const {
  std::string name;
  for (std::size_t i = static_cast<std::size_t>(header) + 1; i < lines_.size(); ++i) {
    if (SectionName(lines_[i], name)) break;
    if (KeyName(lines_[i], name) && SameName(name, key)) return static_cast<int>(i);
  }
  return -1;
}

bool ProfileFile::Find(const std::string& section, const std::string& key, std::string& value) const {
  const int header = FindSection(section);
  if (header < 0) return false;
  const int line = FindKey(header, key);
  if (line < 0) return false;
  const std::string& text = lines_[static_cast<std::size_t>(line)];
  value = Trim(text.substr(text.find('=') + 1));
  // The size check leaves a lone quote as it is. Trimming came first, so blanks inside the quotes
  // survive.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return true;
}

std::string ProfileFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& default_value) const {
  std::string value;
  return Find(section, key, value) ? value : default_value;
}

int32_t ProfileFile::ReadInteger(const std::string& section, const std::string& key,
                                 int32_t default_value) const {
  std::string text;
  int32_t value = default_value;
  if (Find(section, key, text) && ParseProfileInteger(text, value)) return value;
  return default_value;
}

void ProfileFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const int header = FindSection(section);
  if (header < 0) {
    // At the end of the file no other section can follow, so the key pushed next belongs to this
    // header.
    lines_.push_back("[" + section + "]");
    lines_.push_back(key + "=" + value);
    return;
  }
  const int line = FindKey(header, key);
  if (line >= 0) {
    // Only the value changes; the key keeps its spelling and spacing.
    std::string& text = lines_[static_cast<std::size_t>(line)];
    text = text.substr(0, text.find('=') + 1) + value;
    return;
  }
  // After the section's last non-blank line, before the blank lines that
  // separate it from the next section.
  std::size_t insert = static_cast<std::size_t>(header) + 1;
  std::string name;
  for (std::size_t i = insert; i < lines_.size() && !SectionName(lines_[i], name); ++i) {
    // With the header at 3, keys at 4 and 5, a blank at 6 and the next header at 7, insert ends at
    // 6. Comments count as non-blank, and a section without content gets the key right below its
    // header.
    if (!Trim(lines_[i]).empty()) insert = i + 1;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert), key + "=" + value);
}

void ProfileFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

std::string ProfileFile::Text() const {
  std::string text;
  for (const std::string& line : lines_) text += line + line_end_;
  return text;
}

void ProfileFile::Save() const {
  const ProfileError failure("Unable to write to " + path_);
  // Checked first, so that a refused save creates no folder either.
  if (unreadable_) throw failure;
  if (!MakeFolders(FolderOf(path_))) throw failure;
  if (ReplaceFileContent(path_, Text()) != 0) throw failure;
}

}  // namespace kestrel::platform
