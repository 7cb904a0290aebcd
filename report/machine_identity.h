// Which host a run was made on, as a text that stays the same however the
// run's processors were pinned: the processor description carries the
// counts of the processors the run was allowed, so it cannot tell a host.
#pragma once

#include <string>

namespace kestrel {

// 16 lower-case hexadecimal digits. Where the host has a machine ID
// (/etc/machine-id), a keyed hash of it together with the host name: the ID
// itself is meant to stay on the host, and images cloned with one ID still
// differ by name. Without one, a hash of the host name and the processor
// description without its clock and counts. Empty when neither is known.
std::string MachineIdentity(const std::string& machine_id, const std::string& host_name,
                            const std::string& cpu_description);

// The identity of this host, read from /etc/machine-id and gethostname().
std::string ThisMachineIdentity(const std::string& cpu_description);

}  // namespace kestrel
