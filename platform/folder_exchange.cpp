/*
 * Swaps two paths with a single renameat2 call; AT_FDCWD resolves relative ones against the
 * working directory.
 */
#include "platform/folder_exchange.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>

namespace kestrel::platform {

int ExchangePaths(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

}  // namespace kestrel::platform
