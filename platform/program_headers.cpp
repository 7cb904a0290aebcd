/*
 * Opens a file, reads its ELF header and program-header table, and turns the first failed test
 * into a phrase, or an empty string if none fails. The tests run from the outside in: identity,
 * machine, file type, table shape, then each segment's flags, so a later one relies on fields an
 * earlier one has vetted.
 */
#include "platform/program_headers.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kestrel::platform {

namespace {

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
#error "program_headers.cpp knows no ELF machine code for this processor"
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

// Loops because pread may return fewer bytes than asked. End of file before `size` bytes counts as
// failure, so a true result means the buffer is full.
bool ReadAt(int fd, void* buffer, std::size_t size, off_t offset) {
  auto* bytes = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = pread(fd, bytes, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

std::string Check(int fd) {
  Elf64_Ehdr header{};
  if (!ReadAt(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
    return "is no ELF executable";
  }
  // Class and byte order come first: e_machine is a multi-byte field, meaningful only once both
  // match.
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != kByteOrder ||
      header.e_machine != kMachine) {
    return "is an ELF file for another machine";
  }
  // Position-independent executables carry ET_DYN, as shared libraries do, so both pass.
  if (header.e_type != ET_EXEC && header.e_type != ET_DYN) return "is an ELF file but no executable";
  // A program-header table that cannot be what the kernel reads.
  if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum >= PN_XNUM) {
    return "has a program-header table that is none";
  }
  // At most 65534 entries of 56 bytes, under 4 MiB, whatever the file claims.
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  if (!ReadAt(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), static_cast<off_t>(header.e_phoff))) {
    return "has a program-header table that is cut short";
  }
  // The index counts every header: a bad PT_LOAD after PT_PHDR and PT_INTERP is segment 2.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Elf64_Phdr& segment = segments[i];
    const bool both = (segment.p_flags & PF_W) != 0 && (segment.p_flags & PF_X) != 0;
    if (segment.p_type == PT_LOAD && both) {
      return "has a segment that is writable and executable (segment " + std::to_string(i) + ")";
    }
    // The kernel maps the stack executable for this flag alone.
    if (segment.p_type == PT_GNU_STACK && (segment.p_flags & PF_X) != 0) return "asks for an executable stack";
  }
  return "";
}

}  // namespace

std::string ProgramHeaderProblem(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be read (") + std::strerror(errno) + ")";
  std::string problem = Check(fd);
  close(fd);
  return problem;
}

}  // namespace kestrel::platform
