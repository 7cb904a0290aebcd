#include "report/machine_identity.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/file_digest.h"
#include "platform/system_files.h"
#include "report/block_digest.h"
#include "report/results_reader.h"

namespace kestrel {

namespace {

// The fixed key of the machine ID's hash: any program hashing the ID with a
// key of its own gets another value, so the identity names the host to
// readers of results and to no one else.
constexpr char kIdentityKey[] = "kestrel run records: machine identity";

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string MachineIdentity(const std::string& machine_id, const std::string& host_name,
                            const std::string& cpu_description) {
  const std::string id = Trimmed(machine_id);
  if (!id.empty()) {
    const std::string message = id + "\n" + host_name;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha256(), kIdentityKey, sizeof kIdentityKey - 1, reinterpret_cast<const unsigned char*>(message.data()),
             message.size(), digest, &length) != nullptr &&
        length >= 8) {
      return platform::LowerHex(digest, 8);
    }
  }
  if (host_name.empty()) return "";
  BlockDigest digest;
  digest.Add(host_name);
  digest.Add(CpuWithoutCounts(cpu_description));
  return digest.Hex();
}

std::string ThisMachineIdentity(const std::string& cpu_description) {
  return MachineIdentity(platform::ReadSystemFile("/etc/machine-id").value_or(""), platform::HostName(),
                         cpu_description);
}

}  // namespace kestrel
