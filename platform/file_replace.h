// Replacing the whole content of a file, as safely as the file and its
// folder allow. Results files, saved reports and the settings file all go
// through here.
#pragma once

#include <string>

#include "platform/file_io.h"

namespace kestrel::platform {

// Gives the file at path exactly `content`. A symbolic link is written
// through to the file it names.
// - The file's own permission decides, as for any program that writes it: a
//   file that exists but cannot be opened for writing fails untouched.
// - A new file, or one of the user's own in a folder where the user may
//   create files, is replaced atomically: the content goes to a temporary
//   file in the same folder, which takes the old file's mode and group and
//   is renamed over it, so a failure at any point leaves the old file whole.
// - Any other writable file (in a folder the user cannot write, or another
//   user's) is rewritten in place and keeps its inode, owner and mode; only
//   the bytes from the first difference on are written, and a failed write
//   puts the old bytes back. Such a file must also be readable: one that may
//   be written but not read fails untouched, with the reason of the read.
// Returns 0, or the errno of the failure.
int ReplaceFileContent(const std::string& path, const std::string& content, const WriteBytes& write_bytes = {});

// Keeps other processes that take this lock for a file in the same folder
// from reading or replacing it until the lock goes: held across a read and
// the ReplaceFileContent that writes back what was read, so that two
// programs appending to one file cannot both start from the same old
// content and lose one append. The lock is on the folder of the file (a
// link's target), not on the file: a rename puts a new file in the old
// one's place, and a file not made yet has nothing to lock. A folder that
// cannot be opened to lock is left unlocked; the read and write that follow
// then report the file's own error.
class FileUpdateLock {
 public:
  explicit FileUpdateLock(const std::string& path);
  ~FileUpdateLock();
  FileUpdateLock(const FileUpdateLock&) = delete;
  FileUpdateLock& operator=(const FileUpdateLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace kestrel::platform
