#include "report/results_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace kestrel {

namespace {

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void FailOpen(const std::string& path, int error) {
  throw FileError("Cannot open file \"" + path + "\". " + Reason(error));
}

[[noreturn]] void FailCreate(const std::string& path, int error) {
  throw FileError("Cannot create file \"" + path + "\". " + Reason(error));
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Closes a descriptor and removes the temporary file unless released.
class TemporaryFile {
 public:
  TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }
  void Keep() { path_.clear(); }

 private:
  int fd_;
  std::string path_;
};

std::string RunLine(const char* word, const std::string& date, const std::string& time,
                    const std::string& executable, const std::string& version,
                    const std::string& compiler_settings) {
  return "[" + date + " " + time + "] Running \"" + executable + "\" " + word + " version " +
         version + " with compiler settings: \"" + compiler_settings + "\".";
}

}  // namespace

bool LoadTextLines(const std::string& path, std::vector<std::string>& lines) {
  lines.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    FailOpen(path, errno);
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      FailOpen(path, error);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);

  std::size_t start = 0;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c != '\r' && c != '\n') continue;
    lines.push_back(content.substr(start, i - start));
    if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < content.size()) lines.push_back(content.substr(start));
  return true;
}

void WriteTextFile(const std::string& path, const std::vector<std::string>& lines,
                   const WriteBytes& write_bytes) {
  std::string content;
  for (const std::string& line : lines) {
    content += line;
    content += "\r\n";
  }

  // A results file reached through a symbolic link stays a link: the new
  // content replaces the file it points to.
  std::string target = path;
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    target = resolved;
    ::free(resolved);
  }

  mode_t mode;
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }

  std::string temp_path = FolderOf(target) + "/.kestrel-XXXXXX";
  const int fd = ::mkostemp(temp_path.data(), O_CLOEXEC);
  if (fd < 0) FailCreate(path, errno);
  TemporaryFile temp(fd, temp_path);

  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const long n = write_bytes ? write_bytes(temp.fd(), data, left)
                               : static_cast<long>(::write(temp.fd(), data, left));
    if (n < 0) {
      if (errno == EINTR) continue;
      FailCreate(path, errno);
    }
    if (n == 0) FailCreate(path, EIO);
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fchmod(temp.fd(), mode) != 0) FailCreate(path, errno);
  if (::fsync(temp.fd()) != 0) FailCreate(path, errno);
  if (temp.Close() != 0) FailCreate(path, errno);
  if (::rename(temp.path().c_str(), target.c_str()) != 0) FailCreate(path, errno);
  temp.Keep();

  // Make the rename itself durable; a folder that refuses this loses nothing.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

std::string ValidationRunLine(const std::string& date, const std::string& time,
                              const std::string& executable, const std::string& version,
                              const std::string& compiler_settings) {
  return RunLine("validation", date, time, executable, version, compiler_settings);
}

std::string BenchmarkRunLine(const std::string& date, const std::string& time,
                             const std::string& executable, const std::string& version,
                             const std::string& compiler_settings) {
  return RunLine("benchmark", date, time, executable, version, compiler_settings);
}

std::string SystemLine(const std::string& os, const std::string& cpu,
                       const std::string& features) {
  return "OS: \"" + os + "\". CPU :\"" + cpu + " / " + features + "\".";
}

}  // namespace kestrel
