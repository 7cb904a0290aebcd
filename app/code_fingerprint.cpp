// kestrel-code-fingerprint SALT OBJECT...: run by the build on a candidate
// module's object files. Prints, for every function the objects define
// globally, a line "<symbol><TAB><16 hexadecimal digits>": the first 16
// digits of a SHA-256 over SALT (what the build took of the headers the
// module includes) and the function's code with everything it reaches in
// the module, read from the objects' relocations: the section that holds
// the function, and in turn each section a relocation of it points into
// (the functions it calls, its constants), each relocation with its type,
// place and addend, and the name of each symbol outside the module. A
// function the compiler put in a section of its own (-ffunction-sections)
// is told apart from its neighbours; where several share one section (a
// hand-written module's .text), the section is their common code and their
// fingerprints change together. Nothing of the module runs.
#include <elf.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Object {
  std::string path;
  std::string bytes;
  std::vector<Elf64_Shdr> sections;
  std::vector<Elf64_Sym> symbols;
  const char* names = nullptr;  // the symbol table's strings
  std::size_t names_size = 0;
  std::map<std::size_t, std::vector<Elf64_Rela>> relocations;  // by the section they apply to
};

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "kestrel-code-fingerprint: %s\n", why.c_str());
  std::exit(1);
}

template <class T>
T At(const Object& object, std::size_t offset) {
  if (offset > object.bytes.size() || object.bytes.size() - offset < sizeof(T)) Fail(object.path + " is cut short");
  T value;
  std::memcpy(&value, object.bytes.data() + offset, sizeof(T));
  return value;
}

Object Read(const std::string& path) {
  Object object;
  object.path = path;
  std::ifstream in(path, std::ios::binary);
  object.bytes.assign(std::istreambuf_iterator<char>(in), {});
  const auto header = At<Elf64_Ehdr>(object, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_type != ET_REL || header.e_shentsize != sizeof(Elf64_Shdr)) {
    Fail(path + " is no 64-bit relocatable object");
  }
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    object.sections.push_back(At<Elf64_Shdr>(object, header.e_shoff + i * sizeof(Elf64_Shdr)));
  }
  for (const Elf64_Shdr& section : object.sections) {
    if (section.sh_type == SHT_SYMTAB) {
      for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
        object.symbols.push_back(At<Elf64_Sym>(object, section.sh_offset + at));
      }
      if (section.sh_link >= object.sections.size()) Fail(path + " has a symbol table without strings");
      const Elf64_Shdr& strings = object.sections[section.sh_link];
      if (strings.sh_offset > object.bytes.size() || object.bytes.size() - strings.sh_offset < strings.sh_size) {
        Fail(path + " is cut short");
      }
      object.names = object.bytes.data() + strings.sh_offset;
      object.names_size = strings.sh_size;
    }
  }
  for (const Elf64_Shdr& section : object.sections) {
    if (section.sh_type != SHT_RELA) continue;
    std::vector<Elf64_Rela>& list = object.relocations[section.sh_info];
    for (std::size_t at = 0; at + sizeof(Elf64_Rela) <= section.sh_size; at += sizeof(Elf64_Rela)) {
      list.push_back(At<Elf64_Rela>(object, section.sh_offset + at));
    }
  }
  return object;
}

std::string NameOf(const Object& object, const Elf64_Sym& symbol) {
  if (object.names == nullptr || symbol.st_name >= object.names_size) return "";
  return std::string(object.names + symbol.st_name, strnlen(object.names + symbol.st_name, object.names_size - symbol.st_name));
}

bool Defined(const Elf64_Sym& symbol) {
  return symbol.st_shndx != SHN_UNDEF && symbol.st_shndx != SHN_ABS && symbol.st_shndx != SHN_COMMON &&
         symbol.st_shndx < SHN_LORESERVE;
}

// The bytes a function's fingerprint is taken of, section by section in
// the order they are first reached; a section reached again is named by
// that order.
class Walk {
 public:
  Walk(const std::vector<Object>& objects, const std::map<std::string, std::pair<std::size_t, std::size_t>>& globals)
      : objects_(objects), globals_(globals) {}

  void Visit(std::size_t object_index, std::size_t section_index) {
    const auto key = std::make_pair(object_index, section_index);
    if (order_.count(key) != 0) return;
    order_[key] = order_.size();
    const Object& object = objects_[object_index];
    if (section_index >= object.sections.size()) Fail(object.path + " names a section it does not have");
    const Elf64_Shdr& section = object.sections[section_index];
    Append("section " + std::to_string(section.sh_type) + " " + std::to_string(section.sh_flags) + " " +
           std::to_string(section.sh_size) + "\n");
    if (section.sh_type != SHT_NOBITS) {
      if (section.sh_offset > object.bytes.size() || object.bytes.size() - section.sh_offset < section.sh_size) {
        Fail(object.path + " is cut short");
      }
      stream_.append(object.bytes, section.sh_offset, section.sh_size);
    }
    const auto found = object.relocations.find(section_index);
    if (found == object.relocations.end()) return;
    for (const Elf64_Rela& relocation : found->second) {
      const std::size_t symbol_index = ELF64_R_SYM(relocation.r_info);
      if (symbol_index >= object.symbols.size()) Fail(object.path + " has a relocation without its symbol");
      const Elf64_Sym& symbol = object.symbols[symbol_index];
      Append("relocation " + std::to_string(relocation.r_offset) + " " + std::to_string(ELF64_R_TYPE(relocation.r_info)) +
             " " + std::to_string(relocation.r_addend) + " ");
      std::pair<std::size_t, std::size_t> target{object_index, symbol.st_shndx};
      std::size_t offset = symbol.st_value;
      if (!Defined(symbol) || ELF64_ST_BIND(symbol.st_info) != STB_LOCAL) {
        const auto global = globals_.find(NameOf(object, symbol));
        if (global == globals_.end()) {
          Append("outside " + NameOf(object, symbol) + "\n");
          continue;
        }
        target = {global->second.first, global->second.second};
        offset = SymbolValue(global->first, target.first);
      }
      Visit(target.first, target.second);
      Append("in " + std::to_string(order_.at(target)) + " at " + std::to_string(offset) + "\n");
    }
  }

  std::string Fingerprint(const std::string& salt) const {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (context == nullptr || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), salt.data(), salt.size()) != 1 ||
        EVP_DigestUpdate(context.get(), stream_.data(), stream_.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
      Fail("cannot take a SHA-256");
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < 8; ++i) {
      text += kDigits[digest[i] >> 4];
      text += kDigits[digest[i] & 0xF];
    }
    return text;
  }

 private:
  void Append(const std::string& text) { stream_ += text; }

  std::size_t SymbolValue(const std::string& name, std::size_t object_index) const {
    const Object& object = objects_[object_index];
    for (const Elf64_Sym& symbol : object.symbols) {
      if (Defined(symbol) && ELF64_ST_BIND(symbol.st_info) != STB_LOCAL && NameOf(object, symbol) == name) {
        return symbol.st_value;
      }
    }
    return 0;
  }

  const std::vector<Object>& objects_;
  const std::map<std::string, std::pair<std::size_t, std::size_t>>& globals_;
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> order_;
  std::string stream_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: kestrel-code-fingerprint SALT OBJECT...\n", stderr);
    return 2;
  }
  const std::string salt = argv[1];
  std::vector<Object> objects;
  for (int i = 2; i < argc; ++i) objects.push_back(Read(argv[i]));
  // Every symbol the module defines for all its objects: object, section.
  std::map<std::string, std::pair<std::size_t, std::size_t>> globals;
  std::vector<std::string> functions;
  for (std::size_t o = 0; o < objects.size(); ++o) {
    for (const Elf64_Sym& symbol : objects[o].symbols) {
      if (!Defined(symbol) || ELF64_ST_BIND(symbol.st_info) == STB_LOCAL) continue;
      const std::string name = NameOf(objects[o], symbol);
      globals[name] = {o, symbol.st_shndx};
      if (ELF64_ST_TYPE(symbol.st_info) == STT_FUNC) functions.push_back(name);
    }
  }
  for (const std::string& name : functions) {
    Walk walk(objects, globals);
    walk.Visit(globals.at(name).first, globals.at(name).second);
    std::printf("%s\t%s\n", name.c_str(), walk.Fingerprint(salt).c_str());
  }
  return 0;
}
