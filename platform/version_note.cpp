#include "platform/version_note.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

// The stamp itself: one ELF note (name "Kestrel", type 1) whose descriptor
// holds major, minor, release and build as 32-bit numbers, taken from the
// CMake project version through compile definitions. `used` and `retain`
// keep it through optimisation and section garbage collection. The core's
// link options name `kestrel_version_note` as undefined, so every
// executable that links the core pulls this file in and carries the note.
struct KestrelVersionNote {
  uint32_t name_size;
  uint32_t descriptor_size;
  uint32_t type;
  char name[8];
  uint32_t descriptor[4];
};
static_assert(sizeof(kestrel::platform::kVersionNoteOwner) == 8, "owner name plus terminator fills two words");

extern "C" {
extern const KestrelVersionNote kestrel_version_note;
[[gnu::used, gnu::retain, gnu::section(".note.kestrel.version"), gnu::aligned(4)]]
const KestrelVersionNote kestrel_version_note = {
    sizeof(kestrel::platform::kVersionNoteOwner),
    4 * sizeof(uint32_t),
    kestrel::platform::kVersionNoteType,
    {'K', 'e', 's', 't', 'r', 'e', 'l', '\0'},
    {KESTREL_VERSION_MAJOR, KESTREL_VERSION_MINOR, KESTREL_VERSION_PATCH, KESTREL_BUILD_NUMBER},
};
}

namespace kestrel::platform {
namespace {

// Bounds every read against the file's size, so a damaged or hostile file
// can only make the lookup fail.
class BoundedFile {
 public:
  explicit BoundedFile(const std::string& path) : in_(path, std::ios::binary) {
    if (!in_) return;
    in_.seekg(0, std::ios::end);
    const std::streamoff end = in_.tellg();
    if (end > 0) size_ = static_cast<uint64_t>(end);
  }
  bool Read(uint64_t offset, void* buffer, uint64_t length) {
    if (offset > size_ || length > size_ - offset) return false;
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(length));
    return static_cast<uint64_t>(in_.gcount()) == length;
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

struct NoteRegion {
  uint64_t offset, size, alignment;
};

// Far larger than any real note area; keeps a corrupt size from allocating
// gigabytes.
constexpr uint64_t kMaxRegionBytes = 1 << 20;
constexpr uint32_t kMaxHeaders = 4096;

uint64_t Padded(uint64_t size, uint64_t alignment) { return (size + alignment - 1) / alignment * alignment; }

bool FindInRegion(BoundedFile& file, const NoteRegion& region, FileVersion& version) {
  if (region.size < sizeof(Elf64_Nhdr) || region.size > kMaxRegionBytes) return false;
  std::vector<unsigned char> bytes(region.size);
  if (!file.Read(region.offset, bytes.data(), bytes.size())) return false;
  // Name and descriptor each start on the area's alignment (4 bytes, or 8 in
  // areas aligned to 8), counted from the start of the area.
  const uint64_t alignment = region.alignment == 8 ? 8 : 4;
  const uint64_t end = bytes.size();
  uint64_t pos = 0;
  while (end - pos >= sizeof(Elf64_Nhdr)) {
    Elf64_Nhdr header;
    std::memcpy(&header, bytes.data() + pos, sizeof(header));
    const uint64_t name = pos + sizeof(header);
    if (header.n_namesz > end - name) return false;
    const uint64_t descriptor = Padded(name + header.n_namesz, alignment);
    if (descriptor > end || header.n_descsz > end - descriptor) return false;
    if (header.n_type == kVersionNoteType && header.n_namesz == sizeof(kVersionNoteOwner) &&
        std::memcmp(bytes.data() + name, kVersionNoteOwner, sizeof(kVersionNoteOwner)) == 0 &&
        header.n_descsz >= 4 * sizeof(uint32_t)) {
      uint32_t numbers[4];
      std::memcpy(numbers, bytes.data() + descriptor, sizeof(numbers));
      version = {numbers[0], numbers[1], numbers[2], numbers[3]};
      return true;
    }
    pos = Padded(descriptor + header.n_descsz, alignment);
    if (pos > end) return false;
  }
  return false;
}

std::vector<NoteRegion> NoteRegions(BoundedFile& file, const Elf64_Ehdr& header) {
  std::vector<NoteRegion> regions;
  if (header.e_phentsize >= sizeof(Elf64_Phdr) && header.e_phnum <= kMaxHeaders) {
    for (uint32_t i = 0; i < header.e_phnum; ++i) {
      Elf64_Phdr segment;
      if (!file.Read(header.e_phoff + uint64_t{i} * header.e_phentsize, &segment, sizeof(segment))) break;
      if (segment.p_type == PT_NOTE) regions.push_back({segment.p_offset, segment.p_filesz, segment.p_align});
    }
  }
  // Section headers find the note in objects without program headers.
  if (header.e_shentsize >= sizeof(Elf64_Shdr) && header.e_shnum <= kMaxHeaders) {
    for (uint32_t i = 0; i < header.e_shnum; ++i) {
      Elf64_Shdr section;
      if (!file.Read(header.e_shoff + uint64_t{i} * header.e_shentsize, &section, sizeof(section))) break;
      if (section.sh_type == SHT_NOTE) regions.push_back({section.sh_offset, section.sh_size, section.sh_addralign});
    }
  }
  return regions;
}

}  // namespace

FileVersion ReadFileVersion(const std::string& path) {
  BoundedFile file(path);
  Elf64_Ehdr header;
  if (!file.Read(0, &header, sizeof(header))) return {};
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB) {
    return {};
  }
  FileVersion version;
  for (const NoteRegion& region : NoteRegions(file, header)) {
    if (FindInRegion(file, region, version)) return version;
  }
  return {};
}

FileVersion ReadOwnFileVersion() {
  // Keeps the reference to the note visible to the compiler as well.
  __asm__ volatile("" : : "r"(&kestrel_version_note));
  return ReadFileVersion("/proc/self/exe");
}

}  // namespace kestrel::platform
