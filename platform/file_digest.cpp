/*
 * Streams a file through OpenSSL's SHA-256 in blocks of up to 64 KiB, so memory use does not grow
 * with the file, and spells the result in hexadecimal.
 */
#include "platform/file_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace kestrel::platform {

std::optional<std::string> FileSha256(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool sound = context != nullptr && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
  char buffer[1 << 16];
  while (sound) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) sound = false;
    // End of file leaves sound true, so an empty file still gets a digest; a read error has just
    // cleared it.
    if (got <= 0) break;
    sound = EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(got)) == 1;
  }
  close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The short-circuit keeps a null context from reaching the final step.
  if (!sound || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return std::nullopt;
  return LowerHex(digest, length);
}

std::string LowerHex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // High half first, zeros kept: 0x0A gives "0a".
  for (std::size_t i = 0; i < count; ++i) hex.append({kDigits[bytes[i] >> 4], kDigits[bytes[i] & 0xF]});
  return hex;
}

}  // namespace kestrel::platform
