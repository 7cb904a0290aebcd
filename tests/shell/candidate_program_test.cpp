// The candidates' program: the catalogue it gives the workbench, read as
// untrusted input; a program that is missing, not executable, or answers
// with garbage, late or not at all is refused with a text that names it and
// its fault, and a bad entry is left out alone; a module's constructor and
// registration run only there, sandboxed; the workbench holds no candidate
// code.
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "platform/child_process.h"
#include "shell/candidate_child.h"
#include "shell/candidate_program.h"
#include "shell/candidate_work.h"
#include "support/candidate_programs.h"
#include "support/child_run.h"
#include "support/scoped_variable.h"
#include "support/shipped_catalogue.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using namespace testing;

std::string Output(const std::string& command, int* status = nullptr) { return ShellOutput(command, status); }

void ExpectNoChildLeft() {
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

std::string CatalogueFault(const std::string& program, std::chrono::milliseconds limit = kCatalogueTimeLimit) {
  try {
    LoadCatalogue(program, {}, limit);
  } catch (const CatalogueError& error) {
    return error.what();
  }
  return "no fault";
}

class CandidateProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::PrepareProcessForChildren(); }
  void TearDown() override { ExpectNoChildLeft(); }
};

// The shipped program lists every registration in module order, with the
// alignment digit of each copy and its code's fingerprint.
TEST_F(CandidateProgramTest, TheShippedCatalogueIsTheRegistrationsWithDigitsAndFingerprints) {
  const std::vector<TFunctionEntry> listed = LoadCatalogue(ShippedProgram()).entries;
  const std::vector<TFunctionEntry>& registered = ShippedCatalogue();
  ASSERT_EQ(listed.size(), registered.size());
  std::set<std::string> fingerprints;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].Name, registered[i].Name);
    // The copies' entries are placed at fixed offsets; the reference's one
    // copy lies where each program's link puts it.
    if (listed[i].Name.rfind("Trim_RTL_Pas_1_", 0) != 0) {
      EXPECT_EQ(listed[i].Digit, AlignmentDigit(registered[i].Func)) << listed[i].Name;
    }
    EXPECT_EQ(listed[i].Fingerprint, registered[i].Fingerprint) << listed[i].Name;
    EXPECT_EQ(listed[i].Fingerprint.size(), 16u) << listed[i].Name;
    EXPECT_EQ(listed[i].Func, nullptr);
    fingerprints.insert(listed[i].Fingerprint);
  }
  EXPECT_GT(fingerprints.size(), 5u) << "one fingerprint per candidate's code, not per module";
}

// Authors list the catalogue from a shell (kestrel-candidates, which runs
// the program sandboxed): sorted, with author, class and copies.
TEST_F(CandidateProgramTest, ListShowsTheCatalogueInOrderWithAuthorClassAndCopies) {
  int status = -1;
  const std::string list = Output(LauncherProgram() + " --list", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(list.rfind("Name\tAuthor\tClass\tCopies\tDigit\tFingerprint\n", 0), 0u) << list;
  EXPECT_NE(list.find("\nTrim_RTL_Pas_1_a\tRTL\tPas\t1\t"), std::string::npos) << list;
  EXPECT_NE(list.find("\nTrim_QAB_IA32_17_c\tQAB\tIA32\t4\t"), std::string::npos) << list;
  std::size_t lines = 0;
  for (char c : list) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(lines, ShippedCatalogue().size() + 1);
  // Into a file of the user's, too.
  TempFolder folder("list");
  EXPECT_EQ(Output(LauncherProgram() + " --list > " + folder.path("list.txt") + " && cat " + folder.path("list.txt")),
            list);
  for (const char* request : {" --catalogue", " --list", " --work validate candidate=Trim_RTL_Pas_1_a"}) {
    EXPECT_EQ(Output(ShippedProgram() + request + " 2>&1 </dev/null", &status)
                  .find("kestrel-candidates-modules: this program runs candidates only for kestrel and kestrel-candidates"),
              0u)
        << request;
    EXPECT_EQ(status, 2) << "the program takes no request from a shell:" << request;
  }
}

// Every way a program can fail the catalogue request, each named.
TEST_F(CandidateProgramTest, AProgramThatCannotGiveACatalogueIsNamedWithItsFault) {
  TempFolder folder("program");
  const std::string missing = folder.path("kestrel-candidates");
  EXPECT_EQ(CatalogueFault(missing),
            "the candidates' program " + missing + " cannot be found (No such file or directory)");
  const std::string plain = folder.path("plain");
  { std::FILE* file = std::fopen(plain.c_str(), "w"); std::fclose(file); }
  ASSERT_EQ(chmod(plain.c_str(), 0644), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(CatalogueFault(plain), "the candidates' program " + plain + " is not an executable file");
  }
  EXPECT_EQ(CatalogueFault(folder.path()), "the candidates' program " + folder.path() + " is not an executable file");

  const std::string program = MisfitProgram();
  struct Case {
    const char* misfit;
    std::string fault;
  };
  const Case cases[] = {
      {"garbage", "answered the catalogue request with something that is no catalogue"},
      {"silent", "did not answer the catalogue request: it sent nothing"},
      {"late", "did not answer the catalogue request within 1 second"},
      {"too-many", "lists more than 1000 candidates"},
  };
  for (const Case& c : cases) {
    const std::string misfit = MisfitProgram(c.misfit, folder.path());
    EXPECT_EQ(CatalogueFault(misfit, std::chrono::seconds(1)), "the candidates' program " + misfit + " " + c.fault)
        << c.misfit;
  }
  const std::vector<TFunctionEntry> sound = LoadCatalogue(program).entries;
  ASSERT_EQ(sound.size(), 1u);
  EXPECT_EQ(sound[0].Name, "Trim_MIS_Pas_1_a");
}

// A bad entry is left out alone, named with its fault; the sound one stays.
TEST_F(CandidateProgramTest, ABadEntryIsLeftOutAloneAndNamed) {
  TempFolder folder("bad-entry");
  struct Case {
    const char* misfit;
    std::string left_out;
  };
  const Case cases[] = {
      {"duplicate", "lists the candidate Trim_MIS_Pas_1_a twice: the second, which is left out"},
      {"bad-name", "lists a candidate whose name breaks the grammar Trim_author_class_version_letter: "
                   "\"Trim_\\x1B[31mMIS_Pas_1_a\", which is left out"},
  };
  for (const Case& c : cases) {
    const std::string misfit = MisfitProgram(c.misfit, folder.path());
    const ProgramCatalogue catalogue = LoadCatalogue(misfit);
    ASSERT_EQ(catalogue.entries.size(), 1u) << c.misfit;
    EXPECT_EQ(catalogue.entries[0].Name, "Trim_MIS_Pas_1_a") << c.misfit;
    EXPECT_EQ(catalogue.left_out, std::vector<std::string>{"the candidates' program " + misfit + " " + c.left_out})
        << c.misfit;
  }
}

// A module whose static constructor, or whose registration, tries to write
// a file and to start a process does neither: the file cannot be created,
// the process start ends the program, and the workbench names the call.
TEST_F(CandidateProgramTest, AModuleCanNeitherWriteAFileNorStartAProcessFromItsConstructorOrRegistration) {
  TempFolder folder("escape");
  const std::string marker = folder.path(kMisfitFileName);
  for (const char* where : {"constructor", "registration"}) {
    const std::string misfit = MisfitProgram(where, folder.path());
    EXPECT_EQ(CatalogueFault(misfit),
              "the candidates' program " + misfit +
                  " made a system call that candidates may not make while it listed its catalogue: clone")
        << where;
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << where << ": the file was created";
    ExpectNoChildLeft();
  }
}

// A program gone between the start and a command fails each candidate with
// the reason, and the run goes on.
TEST_F(CandidateProgramTest, AProgramGoneSinceTheStartFailsTheCandidateWithTheReason) {
  TempFolder folder("gone");
  CandidateRunner runner;
  runner.options = ProgramChildOptions(folder.path("kestrel-candidates"));
  try {
    RunCandidate(runner, ValidationRequest("Trim_MIS_Pas_1_a", false, 0));
    ADD_FAILURE() << "ran";
  } catch (const CandidateFailure& failure) {
    EXPECT_STREQ(failure.what(),
                 "Candidate process reported that it could not start the candidates' program: No such file or directory");
  }
}

// The workbench executable holds no module, no registration and no
// candidate routine.
TEST(Workbench, HoldsNoCandidateCode) {
  int status = -1;
  const std::string symbols = Output("nm --defined-only " + WorkbenchProgram(), &status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(symbols.find("main"), std::string::npos);
  for (const char* symbol : {"RegisterAllCandidates", "RegisterTrim", "Trim_RTL_Pas", "Trim_QAB_", "Trim_MVT_"}) {
    EXPECT_EQ(symbols.find(symbol), std::string::npos) << symbol;
  }
  const std::string shipped = Output("nm --defined-only " + ShippedProgram());
  EXPECT_NE(shipped.find("RegisterTrimQABUnit"), std::string::npos);
}

// A program that cannot give a catalogue ends the workbench's start with
// exit code 1 and its fault, before anything runs or a file is touched.
TEST(Workbench, StopsAtTheStartWhenTheProgramCannotGiveACatalogue) {
  TempFolder folder("start");
  const std::string missing = folder.path("nowhere/kestrel-candidates");
  int status = -1;
  const std::string err = Output("cd " + folder.path() + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                     "KESTREL_CANDIDATES_PROGRAM=" + missing + " " + WorkbenchProgram() +
                                     " -C -V 2>&1 >/dev/null",
                                 &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "kestrel: the candidates' program " + missing + " cannot be found (No such file or directory)\n");
  EXPECT_EQ(Output("ls -A " + folder.path()), "") << "nothing is written";
  TempFolder programs("programs");
  const std::string misfit = MisfitProgram("garbage", programs.path());
  const std::string garbage = Output("cd " + folder.path() + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                         "KESTREL_CANDIDATES_PROGRAM=" + misfit + " " + WorkbenchProgram() +
                                         " -V 2>&1 >/dev/null",
                                     &status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(garbage, "kestrel: the candidates' program " + misfit +
                         " answered the catalogue request with something that is no catalogue\n");
  EXPECT_EQ(Output("ls -A " + folder.path()), "");
}

}  // namespace
}  // namespace kestrel
