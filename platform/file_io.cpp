/*
 * Moves whole buffers through read(2) and write(2), looping until done and handing failures back
 * as errno values. ReadWholeFile drains its descriptor through ReadToEnd, which appends, so bytes
 * already in text stay and count towards the limit. FolderOf works on the string alone.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kestrel::platform {

int WriteAll(int fd, const void* data, std::size_t size, const WriteBytes& write_bytes) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const long n = write_bytes ? write_bytes(fd, next, size) : static_cast<long>(::write(fd, next, size));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Zero bytes written sets no errno, and looping on could go on for ever.
    if (n == 0) return EIO;
    next += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int ReadToEnd(int fd, std::string& text, std::size_t limit) {
  char buffer[65536];
  // Checked only between reads, so text can overshoot: with limit 10, one read may bring 65536
  // bytes.
  while (text.size() <= limit) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return 0;
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const int error = ReadToEnd(fd, text);
  ::close(fd);
  return error == 0;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace kestrel::platform
