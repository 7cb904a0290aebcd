// Putting a freshly written folder in the place of an older one in one step,
// so that a reader sees the old folder or the new one, never a mixture.
#pragma once

#include <string>

namespace kestrel::platform {

// Exchanges the two paths atomically (both must exist, on one file system).
// Returns 0, or the errno of the failure (EINVAL where the file system cannot
// exchange).
int ExchangePaths(const std::string& a, const std::string& b);

}  // namespace kestrel::platform
