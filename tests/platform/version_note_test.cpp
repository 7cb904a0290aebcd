/*
 * Builds small ELF images in memory, writes each to a temporary file and reads the version back
 * from it. Note makes the raw note bytes, ElfFixture wraps them in a file header and one table
 * entry, and ReadBytes takes the result through the disk to the reader. Images with a proper note
 * must give its four numbers, while foreign, incomplete or damaged ones must give all zeros. Two
 * tests use the running executable instead.
 */
#include "platform/version_note.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kestrel::platform {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FileVersion and outside the unnamed one; failed comparisons then print as 2.5.7.311.
void PrintTo(const FileVersion& v, std::ostream* os) {
  *os << v.major << '.' << v.minor << '.' << v.release << '.' << v.build;
}

namespace {

const FileVersion kNone{};

// One note: header, name padded to 4, descriptor padded to `alignment`.
std::vector<unsigned char> Note(const std::string& owner, uint32_t type, std::vector<uint32_t> descriptor,
                                uint32_t alignment = 4) {
  // Rounds up to the next multiple of the alignment: 20 stays 20 for 4 but becomes 24 for 8.
  const auto padded = [&](std::size_t n) { return (n + alignment - 1) / alignment * alignment; };
  const std::size_t name_at = 12;
  // The name is stored with its terminating zero. For "Kestrel" that is 12 + 8 = 20, so the
  // descriptor starts at 20, or at 24 with 8-byte padding.
  const std::size_t descriptor_at = padded(name_at + owner.size() + 1);
  std::vector<unsigned char> bytes(padded(descriptor_at + 4 * descriptor.size()), 0);
  // The header holds the sizes without padding; a reader has to round them up itself to find the
  // descriptor and the next note.
  const uint32_t header[3] = {static_cast<uint32_t>(owner.size() + 1), static_cast<uint32_t>(4 * descriptor.size()),
                              type};
  std::memcpy(bytes.data(), header, sizeof(header));
  std::memcpy(bytes.data() + name_at, owner.c_str(), owner.size() + 1);
  if (!descriptor.empty()) std::memcpy(bytes.data() + descriptor_at, descriptor.data(), 4 * descriptor.size());
  return bytes;
}

std::vector<unsigned char> Join(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A small ELF file: the header, one program header or one section header
// describing `notes`, then the notes. `tamper` may damage the headers.
struct ElfFixture {
  std::vector<unsigned char> notes;
  bool in_segment = false;
  uint64_t alignment = 4;
  // Gets the headers after they are filled in and before they are copied into the image, so a
  // change here reaches the file. The default leaves them as they are.
  std::function<void(Elf64_Ehdr&, Elf64_Phdr&, Elf64_Shdr&)> tamper = [](Elf64_Ehdr&, Elf64_Phdr&, Elf64_Shdr&) {};

  std::vector<unsigned char> Bytes() const {
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    const uint64_t table = sizeof(Elf64_Ehdr);
    // 64 bytes hold either kind of entry, as a program header takes 56 and a section header 64.
    // The notes therefore start at offset 128 in both layouts.
    const uint64_t data = table + 64;
    Elf64_Phdr segment{};
    Elf64_Shdr section{};
    if (in_segment) {
      header.e_phoff = table;
      header.e_phentsize = sizeof(Elf64_Phdr);
      header.e_phnum = 1;
      segment.p_type = PT_NOTE;
      segment.p_offset = data;
      segment.p_filesz = notes.size();
      segment.p_align = alignment;
    } else {
      header.e_shoff = table;
      header.e_shentsize = sizeof(Elf64_Shdr);
      header.e_shnum = 1;
      section.sh_type = SHT_NOTE;
      section.sh_offset = data;
      section.sh_size = notes.size();
      section.sh_addralign = alignment;
    }
    tamper(header, segment, section);
    // The size comes from the real notes and not from the headers, so a tampered header can claim
    // more than the file holds.
    std::vector<unsigned char> bytes(data + notes.size(), 0);
    std::memcpy(bytes.data(), &header, sizeof(header));
    if (in_segment) {
      std::memcpy(bytes.data() + table, &segment, sizeof(segment));
    } else {
      std::memcpy(bytes.data() + table, &section, sizeof(section));
    }
    if (!notes.empty()) std::memcpy(bytes.data() + data, notes.data(), notes.size());
    return bytes;
  }
};

class TempFile {
 public:
  explicit TempFile(const std::vector<unsigned char>& bytes) {
    char name[] = "/tmp/kestrel_version_XXXXXX";
    const int fd = mkstemp(name);
    // An ASSERT macro returns from its function and cannot be used in a constructor, hence EXPECT
    // and the separate test of fd.
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
      EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      close(fd);
    }
    // mkstemp has replaced the X characters in the array by now, so the path must not be taken
    // earlier.
    path_ = name;
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The temporary lives until the end of the full expression, so the file exists while it is read
// and is removed right after.
FileVersion ReadBytes(const std::vector<unsigned char>& bytes) { return ReadFileVersion(TempFile(bytes).path()); }

// The descriptor words are major, minor, release and build, in that order. The note takes 36
// bytes: 12 of header, 8 of name and 16 of descriptor.
const std::vector<unsigned char> kStamp = Note("Kestrel", kVersionNoteType, {2, 5, 7, 311});
const FileVersion kStamped{2, 5, 7, 311};

TEST(ReadFileVersion, ThisExecutableCarriesTheBuildVersion) {
  const FileVersion own = ReadOwnFileVersion();
  EXPECT_EQ(own, (FileVersion{KESTREL_VERSION_MAJOR, KESTREL_VERSION_MINOR, KESTREL_VERSION_PATCH,
                              KESTREL_BUILD_NUMBER}));
  // Pins the major number itself, since the comparison above follows whatever the build macros
  // say. It has to change together with the major version.
  EXPECT_EQ(own.major, 1u);
}

TEST(ReadFileVersion, FindsTheNoteInSectionsAndSegments) {
  // With its 12 + 4 + 12 = 28 bytes this note stands before the stamp, so the reader must step
  // over it. Padded to 8 it takes 32 bytes, and a reader that assumed 4 would look for the next
  // note at 28.
  const auto build_id = Note("GNU", NT_GNU_BUILD_ID, {0x11111111, 0x22222222, 0x33333333});
  struct Case {
    const char* name;
    ElfFixture file;
  } const cases[] = {
      {"section", {kStamp}},
      {"segment", {kStamp, true}},
      {"after another note", {Join(build_id, kStamp), true}},
      // Segments aligned to 8 pad their notes to 8 bytes.
      {"eight-byte padding",
       {Join(Note("GNU", NT_GNU_BUILD_ID, {1, 2, 3}, 8), Note("Kestrel", kVersionNoteType, {2, 5, 7, 311}, 8)), true,
        8}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadBytes(c.file.Bytes()), kStamped) << c.name;
}

// "Kestrex" is as long as the real owner, so only comparing the characters tells them apart. The
// short descriptor has two of the four words and must not give a half-filled version.
TEST(ReadFileVersion, FilesWithoutTheNoteGiveZeros) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  } const cases[] = {
      {"empty file", {}},
      {"text file", {'h', 'e', 'l', 'l', 'o', '\n'}},
      {"other owner", ElfFixture{Note("Kestrex", kVersionNoteType, {2, 5, 7, 311})}.Bytes()},
      {"other type", ElfFixture{Note("Kestrel", kVersionNoteType + 1, {2, 5, 7, 311})}.Bytes()},
      {"short descriptor", ElfFixture{Note("Kestrel", kVersionNoteType, {2, 5})}.Bytes()},
      {"32-bit class",
       ElfFixture{kStamp, false, 4, [](Elf64_Ehdr& h, Elf64_Phdr&, Elf64_Shdr&) { h.e_ident[EI_CLASS] = ELFCLASS32; }}
           .Bytes()},
      {"big-endian",
       ElfFixture{kStamp, false, 4, [](Elf64_Ehdr& h, Elf64_Phdr&, Elf64_Shdr&) { h.e_ident[EI_DATA] = ELFDATA2MSB; }}
           .Bytes()},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadBytes(c.bytes), kNone) << c.name;
  EXPECT_EQ(ReadFileVersion("/nonexistent/kestrel"), kNone);
}

// Damaged files must fail the lookup, never read outside the file or
// allocate without bound (the sanitizer build runs these too).
TEST(ReadFileVersion, DamagedFilesGiveZeros) {
  std::vector<unsigned char> huge_name = kStamp;
  // Written over the name size at byte 0 or the descriptor size at byte 4. A descriptor at 20 with
  // this size would end at 4 in 32-bit arithmetic and seem to fit.
  const uint32_t big = 0xFFFFFFF0u;
  std::memcpy(huge_name.data(), &big, 4);
  std::vector<unsigned char> huge_descriptor = kStamp;
  std::memcpy(huge_descriptor.data() + 4, &big, 4);
  struct Case {
    const char* name;
    ElfFixture file;
  } const cases[] = {
      {"name size past the end", {huge_name}},
      {"descriptor size past the end", {huge_descriptor, true}},
      {"section past the end of the file",
       {kStamp, false, 4, [](Elf64_Ehdr&, Elf64_Phdr&, Elf64_Shdr& s) { s.sh_offset = 1u << 30; }}},
      {"section size wraps around",
       {kStamp, false, 4, [](Elf64_Ehdr&, Elf64_Phdr&, Elf64_Shdr& s) { s.sh_size = ~uint64_t{0} - 8; }}},
      {"segment size of a gigabyte",
       {kStamp, true, 4, [](Elf64_Ehdr&, Elf64_Phdr& p, Elf64_Shdr&) { p.p_filesz = uint64_t{1} << 30; }}},
      {"header table past the end",
       {kStamp, false, 4, [](Elf64_Ehdr& h, Elf64_Phdr&, Elf64_Shdr&) { h.e_shoff = ~uint64_t{0} - 16; }}},
      {"entries smaller than a header",
       {kStamp, false, 4, [](Elf64_Ehdr& h, Elf64_Phdr&, Elf64_Shdr&) { h.e_shentsize = 8; }}},
  };
  // Two cases aim at 64-bit sums. The section size is 2^64 - 9, which added to offset 128 wraps to
  // 119, inside the 164-byte file. The table offset 2^64 - 17 plus one 64-byte entry wraps to 47.
  for (const Case& c : cases) EXPECT_EQ(ReadBytes(c.file.Bytes()), kNone) << c.name;

  // The first bytes of a real executable: a valid header whose tables are
  // cut off.
  std::ifstream self("/proc/self/exe", std::ios::binary);
  // 100 bytes hold the 64-byte file header and 36 more, too few for even one 56-byte program
  // header.
  std::vector<unsigned char> head(100);
  self.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  EXPECT_EQ(ReadBytes(head), kNone);
}

}  // namespace
}  // namespace kestrel::platform
