// The modules' programs as the workbench takes them: from the build's
// manifest, each checked against what the build wrote before it runs, each
// module's catalogue listed in its own child with the build's fingerprint,
// and every module or entry that fails left out alone, named.
#include <elf.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/file_digest.h"
#include "platform/file_io.h"
#include "platform/program_headers.h"
#include "shell/module_programs.h"
#include "support/candidate_programs.h"
#include "support/shipped_catalogue.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using namespace testing;

class ModuleProgramsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::PrepareProcessForChildren(); }
  void TearDown() override {
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
};

const ModuleProgram& ShippedModule(const std::vector<ModuleProgram>& modules, const std::string& file) {
  for (const ModuleProgram& module : modules) {
    if (module.module == file) return module;
  }
  throw std::runtime_error("the build's manifest lists no " + file);
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A manifest line for a program put into `folder` under `name`, with the
// digest of the file as it lies there unless one is given.
std::string ManifestLine(const std::string& folder, const std::string& name, const std::string& module,
                         const std::string& fingerprint, std::string digest = "",
                         const std::map<std::string, std::string>& functions = {}) {
  if (digest.empty()) digest = platform::FileSha256(folder + "/" + name).value_or(std::string(64, '0'));
  std::string line = name + "\t" + module + "\tX\t" + fingerprint + "\t" + digest;
  for (const auto& [symbol, digits] : functions) line += "\t" + symbol + "=" + digits;
  return line + "\n";
}

// Sets the writable flag on the program's first executable segment.
void MakeCodeWritable(const std::string& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  Elf64_Ehdr header{};
  file.read(reinterpret_cast<char*>(&header), sizeof header);
  for (int i = 0; i < header.e_phnum; ++i) {
    const auto at = static_cast<std::streamoff>(header.e_phoff + i * sizeof(Elf64_Phdr));
    Elf64_Phdr segment{};
    file.seekg(at);
    file.read(reinterpret_cast<char*>(&segment), sizeof segment);
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0) {
      segment.p_flags |= PF_W;
      file.seekp(at);
      file.write(reinterpret_cast<const char*>(&segment), sizeof segment);
      return;
    }
  }
}

// The build's programs give the shipped catalogue: every registration in
// module order, with the build's fingerprint and its module's program.
TEST_F(ModuleProgramsTest, TheBuildsProgramsGiveTheShippedCatalogueWithTheBuildsFingerprints) {
  const std::vector<ModuleProgram> modules = ReadModuleManifest(ModulesManifest());
  ASSERT_EQ(modules.size(), 5u);
  const ModulesCatalogue catalogue = LoadModuleCatalogues(modules);
  EXPECT_EQ(catalogue.left_out, std::vector<std::string>{});
  const std::vector<TFunctionEntry>& registered = ShippedCatalogue();
  ASSERT_EQ(catalogue.entries.size(), registered.size());
  std::set<std::string> programs;
  for (std::size_t i = 0; i < registered.size(); ++i) {
    const TFunctionEntry& entry = catalogue.entries[i];
    EXPECT_EQ(entry.Name, registered[i].Name);
    if (entry.Name.rfind("Trim_RTL_Pas_1_", 0) != 0) EXPECT_EQ(entry.Digit, AlignmentDigit(registered[i].Func));
    // The program of all modules carries the same fingerprints.
    EXPECT_EQ(entry.Fingerprint, registered[i].Fingerprint) << entry.Name;
    programs.insert(entry.Program);
  }
  EXPECT_EQ(programs.size(), 5u) << "each module's candidates run in its own program";
  EXPECT_EQ(ShippedModule(modules, "candidates/trim_rtl_unit.cpp").program,
            platform::FolderOf(ModulesManifest()) + "/kestrel-candidates-rtl");
}

// Each way a module's program can be unfit is named for that module alone;
// the sound module beside them gives its catalogue.
TEST_F(ModuleProgramsTest, AnUnfitProgramLeavesOutItsModuleAloneNamed) {
  const std::vector<ModuleProgram> shipped = ReadModuleManifest(ModulesManifest());
  const ModuleProgram& rtl = ShippedModule(shipped, "candidates/trim_rtl_unit.cpp");
  TempFolder folder("modules");
  const std::string& at = folder.path();
  namespace fs = std::filesystem;
  for (const char* copy : {"sound", "changed", "rwx", "forged", "plain"}) fs::copy_file(rtl.program, at + "/" + copy);
  std::ofstream(at + "/changed", std::ios::app) << "tail";
  MakeCodeWritable(at + "/rwx");
  ASSERT_EQ(chmod((at + "/plain").c_str(), 0644), 0);
  const std::string sha = platform::FileSha256(rtl.program).value();
  const std::string wrong = "0123456789abcdef";
  const auto& functions = rtl.functions;
  WriteFile(at + "/manifest",
            "KESTREL-MODULES-1\n" + ManifestLine(at, "missing", "m/missing.cpp", rtl.fingerprint, sha, functions) +
                ManifestLine(at, "plain", "m/plain.cpp", rtl.fingerprint, "", functions) +
                ManifestLine(at, "changed", "m/changed.cpp", rtl.fingerprint, sha, functions) +
                ManifestLine(at, "rwx", "m/rwx.cpp", rtl.fingerprint, "", functions) +
                // The build's fingerprints of the functions, and another for
                // the module: the program's claim for its first candidate
                // (the reference, no function of the module's own) is not
                // the build's.
                ManifestLine(at, "forged", "m/forged.cpp", wrong, "", functions) +
                ManifestLine(at, "sound", "m/sound.cpp", rtl.fingerprint, "", functions));
  const ModulesCatalogue catalogue = LoadModuleCatalogues(ReadModuleManifest(at + "/manifest"));
  std::vector<std::string> expected = {
      "candidate module m/missing.cpp is left out: its program " + at + "/missing cannot be found (No such file or directory)",
      "candidate module m/plain.cpp is left out: its program " + at + "/plain is not an executable file",
      "candidate module m/changed.cpp is left out: its program " + at +
          "/changed is not the one this build wrote: it was changed after the build",
      "candidate module m/rwx.cpp is left out: its program " + at + "/rwx has a segment that is writable and executable",
      "candidate module m/forged.cpp is left out: the candidates' program " + at + "/forged claims the fingerprint " +
          rtl.fingerprint + " for Trim_RTL_Pas_1_a, but the build took " + wrong + " of its code",
  };
  ASSERT_EQ(catalogue.left_out.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The segment's number depends on the link.
    EXPECT_EQ(catalogue.left_out[i].substr(0, expected[i].size()), expected[i]);
  }
  ASSERT_FALSE(catalogue.entries.empty());
  for (const TFunctionEntry& entry : catalogue.entries) {
    EXPECT_EQ(entry.Program, at + "/sound") << entry.Name;
    EXPECT_EQ(entry.Fingerprint, BuildFingerprint(rtl, entry.Name)) << entry.Name;
  }
}

// A name a later module lists again is left out for that module, naming
// both; the first keeps it.
TEST_F(ModuleProgramsTest, ANameTwoModulesListIsLeftOutForTheLaterOne) {
  TempFolder folder("twice");
  const std::string& at = folder.path();
  std::filesystem::copy_file(MisfitProgram(), at + "/first");
  std::filesystem::copy_file(MisfitProgram(), at + "/second");
  const std::string fingerprint = "00000000000000aa";
  WriteFile(at + "/manifest", "KESTREL-MODULES-1\n" + ManifestLine(at, "first", "m/first.cpp", fingerprint) +
                                  ManifestLine(at, "second", "m/second.cpp", fingerprint));
  const ModulesCatalogue catalogue = LoadModuleCatalogues(ReadModuleManifest(at + "/manifest"));
  ASSERT_EQ(catalogue.entries.size(), 1u);
  EXPECT_EQ(catalogue.entries[0].Name, "Trim_MIS_Pas_1_a");
  EXPECT_EQ(catalogue.entries[0].Program, at + "/first");
  EXPECT_EQ(catalogue.entries[0].Fingerprint, fingerprint) << "a program that claims none gets the build's";
  EXPECT_EQ(catalogue.left_out, std::vector<std::string>{"candidate module m/second.cpp: Trim_MIS_Pas_1_a is left "
                                                         "out: candidate module m/first.cpp lists it already"});
}

// A manifest that cannot be read or is damaged is named, with the line.
TEST(ModuleManifest, AManifestThatCannotBeTakenIsNamedWithItsLine) {
  TempFolder folder("manifest");
  const std::string path = folder.path("manifest");
  const auto fault = [&] {
    try {
      ReadModuleManifest(path);
    } catch (const CatalogueError& error) {
      return std::string(error.what());
    }
    return std::string("no fault");
  };
  EXPECT_EQ(fault(), "the manifest of the candidates' programs " + path + " cannot be read (No such file or directory)");
  const std::string sound = "p\tm.cpp\tX\t" + std::string(16, 'a') + "\t" + std::string(64, 'b') + "\n";
  struct Case {
    std::string text;
    int line;
    const char* why;
  };
  const Case cases[] = {
      {"", 1, "empty"},
      {"KESTREL-MODULES-2\n" + sound, 1, "another head"},
      {"KESTREL-MODULES-1\n" + sound + "p\tm.cpp\tX\t" + std::string(16, 'a') + "\n", 3, "a field short"},
      {"KESTREL-MODULES-1\n../p\tm.cpp\tX\t" + std::string(16, 'a') + "\t" + std::string(64, 'b') + "\n", 2,
       "a program elsewhere"},
      {"KESTREL-MODULES-1\np\tm.cpp\tX\t0123\t" + std::string(64, 'b') + "\n", 2, "a fingerprint that is none"},
      {"KESTREL-MODULES-1\n" + sound.substr(0, sound.size() - 1), 2, "cut short"},
      {"KESTREL-MODULES-1\n" + sound.substr(0, sound.size() - 1) + "\tTrim_X_Pas_1_a=12\n", 2,
       "a function's fingerprint that is none"},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.text);
    EXPECT_EQ(fault(), "the manifest of the candidates' programs " + path + " is damaged at line " +
                           std::to_string(c.line))
        << c.why;
  }
  WriteFile(path, "KESTREL-MODULES-1\n" + sound.substr(0, sound.size() - 1) + "\tTrim_X_Pas_1_a=" +
                      std::string(16, 'c') + "\n");
  const std::vector<ModuleProgram> modules = ReadModuleManifest(path);
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].program, folder.path("p"));
  EXPECT_EQ(modules[0].module, "m.cpp");
  EXPECT_EQ(BuildFingerprint(modules[0], "Trim_X_Pas_1_a"), std::string(16, 'c'));
  EXPECT_EQ(BuildFingerprint(modules[0], "Trim_X_Pas_2_a"), std::string(16, 'a'));
}

// The workbench's reading of program headers: this build's programs pass,
// anything else is named.
TEST(ProgramHeaders, OnlyAnExecutableOfThisMachineWithoutWritableCodePasses) {
  EXPECT_EQ(platform::ProgramHeaderProblem(ShippedProgram()), "");
  TempFolder folder("headers");
  WriteFile(folder.path("script"), "#!/bin/sh\n");
  EXPECT_EQ(platform::ProgramHeaderProblem(folder.path("script")), "is no ELF executable");
  std::filesystem::copy_file(ShippedProgram(), folder.path("rwx"));
  MakeCodeWritable(folder.path("rwx"));
  EXPECT_EQ(platform::ProgramHeaderProblem(folder.path("rwx")).rfind("has a segment that is writable and executable", 0),
            0u);
}

}  // namespace
}  // namespace kestrel
