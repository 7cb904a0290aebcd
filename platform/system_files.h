// Reading the kernel's own small files under /proc and /sys, and where the
// calling thread runs right now.
#pragma once

#include <optional>
#include <string>

namespace kestrel::platform {

// The whole contents of a /proc or /sys file (at most 1 MiB); nullopt when
// it is missing or cannot be read.
std::optional<std::string> ReadSystemFile(const std::string& path);

// The processor the calling thread runs on at this moment; -1 when the
// system cannot say.
int CurrentProcessor();

// The host's name (gethostname); empty when it cannot be read.
std::string HostName();

// The processors the system has online, whatever this process may use (at
// least 1).
int OnlineProcessorCount();

// Sleeps the calling thread for `seconds`.
void SleepFor(double seconds);

}  // namespace kestrel::platform
