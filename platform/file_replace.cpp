#include "platform/file_replace.h"

#include "platform/file_io.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace kestrel::platform {

namespace {

// The file a write must change: the target of a symbolic link, so that a
// linked file stays linked. A path that does not resolve is used as it is.
std::string WriteTarget(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string target(resolved);
  ::free(resolved);
  return target;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int Close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// The process's file-creation mask, read without changing it: umask(2) can
// only be read by setting it, and the mask is shared by every thread, so a
// file another thread creates in between would get the temporary mask.
// Linux has shown the mask in /proc/self/status since 4.7; an older kernel
// falls back to the umask(2) pair.
mode_t CurrentUmask() {
  std::string status;
  if (ReadWholeFile("/proc/self/status", status)) {
    const std::size_t line = status.find("\nUmask:");
    if (line != std::string::npos) {
      const char* digits = status.c_str() + line + 7;
      char* end = nullptr;
      const unsigned long mask = std::strtoul(digits, &end, 8);
      if (end != digits && (*end == '\n' || *end == '\0') && mask <= 0777) return static_cast<mode_t>(mask);
    }
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Whether a failure to set up the temporary file means only that this file
// cannot be replaced by a rename here, so that writing in place may still
// work.
bool RenameNotPossible(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The content into a temporary file beside target, renamed over it; mode
// and, for an existing file, its group carried over. 0 or the errno.
int ReplaceByRename(const std::string& target, const std::string& content, mode_t mode, const struct stat* existing,
                    const WriteBytes& write_bytes) {
  const std::string folder = FolderOf(target);
  std::string temp_path = folder + "/.kestrel-XXXXXX";
  Descriptor temp(::mkostemp(temp_path.data(), O_CLOEXEC));
  if (temp.get() < 0) return errno;
  int error = WriteAll(temp.get(), content.data(), content.size(), write_bytes);
  struct stat made {};
  // The group first: changing it may clear set-group-ID bits that the mode
  // then restores.
  if (error == 0 && existing != nullptr && ::fstat(temp.get(), &made) == 0 && made.st_gid != existing->st_gid &&
      ::fchown(temp.get(), static_cast<uid_t>(-1), existing->st_gid) != 0) {
    error = errno;
  }
  if (error == 0 && ::fchmod(temp.get(), mode) != 0) error = errno;
  if (error == 0 && ::fsync(temp.get()) != 0) error = errno;
  if (error == 0 && temp.Close() != 0) error = errno;
  if (error == 0 && ::rename(temp_path.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp_path.c_str());
    return error;
  }
  // Make the rename itself durable; a folder that refuses this loses nothing.
  Descriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder_fd.get() >= 0) ::fsync(folder_fd.get());
  return 0;
}

// Writes content over the file open for reading and writing, from the first
// byte that differs, and cuts it to length. The old bytes are read first,
// through the same descriptor, so that a failed write can put them back.
// 0 or the errno.
int RewriteInPlace(int fd, const std::string& content, const WriteBytes& write_bytes) {
  std::string old;
  int error = ReadToEnd(fd, old);
  if (error != 0) return error;
  std::size_t same = 0;
  while (same < old.size() && same < content.size() && old[same] == content[same]) ++same;
  error = ::lseek(fd, static_cast<off_t>(same), SEEK_SET) < 0 ? errno : 0;
  if (error == 0) error = WriteAll(fd, content.data() + same, content.size() - same, write_bytes);
  if (error == 0 && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error != 0 && ::lseek(fd, static_cast<off_t>(same), SEEK_SET) >= 0 &&
      WriteAll(fd, old.data() + same, old.size() - same, {}) == 0) {
    if (::ftruncate(fd, static_cast<off_t>(old.size())) == 0) ::fsync(fd);
  }
  return error;
}

}  // namespace

int ReplaceFileContent(const std::string& path, const std::string& content, const WriteBytes& write_bytes) {
  const std::string target = WriteTarget(path);
  struct stat existing {};
  if (::stat(target.c_str(), &existing) != 0) {
    if (errno != ENOENT) return errno;
    return ReplaceByRename(target, content, 0666 & ~CurrentUmask(), nullptr, write_bytes);
  }
  {
    Descriptor writable(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (writable.get() < 0) return errno;
  }
  // A rename would give another user's file to this user.
  if (existing.st_uid == ::geteuid()) {
    const int error = ReplaceByRename(target, content, existing.st_mode & 07777, &existing, write_bytes);
    if (!RenameNotPossible(error)) return error;
  }
  // In place, the old bytes must be readable: a file that may be written but
  // not read could not be put back after a failed write, so it is refused
  // with the reason of the refused read.
  Descriptor file(::open(target.c_str(), O_RDWR | O_CLOEXEC));
  if (file.get() < 0) return errno;
  return RewriteInPlace(file.get(), content, write_bytes);
}

FileUpdateLock::FileUpdateLock(const std::string& path)
    : fd_(::open(FolderOf(WriteTarget(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(std::exchange(fd_, -1));
      return;
    }
  }
}

FileUpdateLock::~FileUpdateLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace kestrel::platform
