// The candidates by hand, as an author runs them from a shell:
// kestrel-candidates lists the catalogue and runs one piece of work in a
// child sandboxed as the workbench's are, its verdict on standard error and
// in its exit code; the candidates' program started by hand runs nothing
// but one piece of work for a person at a terminal who switched the sandbox
// off, under a debugger as the documentation shows.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/candidate_programs.h"
#include "support/child_run.h"
#include "support/temp_folder.h"

namespace kestrel {
namespace {

using namespace testing;

// What `command` wrote on its standard output and error, and its exit code.
std::string Output(const std::string& command, int* status = nullptr) { return ShellOutput(command + " 2>&1", status); }

// kestrel-candidates over the fixture program.
std::string ByHand(const std::string& arguments, int* status) {
  return Output("KESTREL_CANDIDATES_PROGRAM=" + FixtureProgram() + " " + LauncherProgram() + " " + arguments +
                    " </dev/null",
                status);
}

// The same command at a terminal of its own (script gives it one).
std::string AtATerminal(const std::string& command) {
  TempFolder folder("terminal");
  const std::string script = folder.path("command.sh");
  WriteFileBytes(script, command + "\n");
  return Output("script -qec 'sh " + script + "' /dev/null </dev/null");
}

// Each piece of work prints its verdict and why it failed, and the exit
// code says which, whether descriptor 3 is open or closed.
TEST(CandidatesByHand, PrintTheVerdictAndFailWithTheExitCode) {
  struct Case {
    const char* arguments;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {"--work validate candidate=StandInTrimAt0", 0, "StandInTrimAt0: Passed\n"},
      {"--work contract candidate=StandInTrimAt0", 0, "StandInTrimAt0: Passed\n"},
      {"--work validate candidate=StandInNoTrimAt4", 1,
       "StandInNoTrimAt4: Failed\nStandInNoTrimAt4: Failed test 2"},
      {"--work validate candidate=StandInNoTrimAt4 dialog=1", 1,
       "StandInNoTrimAt4: Failed\nStandInNoTrimAt4: Failed test 2"},
      {"--work validate candidate=HostileAborts", 1,
       "HostileAborts: Candidate process killed by signal 6 (SIGABRT)\n"},
      {"--work validate candidate=HostileMakesForbiddenCall", 1,
       "HostileMakesForbiddenCall: Candidate process reported a system call that candidates may not make: socket\n"},
      {"--work validate candidate=NoSuchCandidate", 1, "NoSuchCandidate: Candidate process exited with code 2\n"},
  };
  for (const Case& c : cases) {
    for (const char* descriptor_3 : {"", " 3>&-", " 3>/dev/null"}) {
      int status = -1;
      const std::string output = ByHand(std::string(c.arguments) + descriptor_3, &status);
      EXPECT_EQ(status, c.status) << c.arguments << descriptor_3 << "\n" << output;
      EXPECT_NE(output.find(c.output), std::string::npos) << c.arguments << descriptor_3 << "\n" << output;
    }
  }
}

// A key the kind of work does not take is refused before anything runs,
// naming the keys it takes; so is a kind there is not.
TEST(CandidatesByHand, RefuseAKeyOrKindTheyDoNotTake) {
  int status = -1;
  EXPECT_EQ(ByHand("--work validate candidate=StandInTrimAt0 loops1=5", &status),
            "kestrel-candidates: --work validate takes no key loops1 (it takes candidate, dialog, index, seed)\n");
  EXPECT_EQ(status, 2);
  const std::string benchmark = ByHand("--work benchmark candidate=StandInTrimAt0 dialog=1", &status);
  EXPECT_EQ(benchmark.rfind("kestrel-candidates: --work benchmark takes no key dialog (it takes candidate, loops1, "
                            "loops2, frequency, ",
                            0),
            0u)
      << benchmark;
  EXPECT_EQ(status, 2);
  EXPECT_EQ(ByHand("--work check candidate=StandInTrimAt0", &status).rfind(
                "kestrel-candidates: unknown kind of work: check (known: validate, contract, ", 0),
            0u);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(ByHand("--work validate", &status), "kestrel-candidates: --work validate needs candidate=NAME\n");
  EXPECT_EQ(status, 2);
}

// A module whose constructor tries to write a file and to start a process,
// listed by hand: the sandbox is in place before its code runs, the list
// fails naming the call, and no file or process is left. Started by hand
// directly, the program refuses and its module still writes nothing.
TEST(CandidatesByHand, ListingRunsTheModulesSandboxed) {
  TempFolder folder("by-hand");
  ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
  const std::string misfit = MisfitProgram("constructor", folder.path());
  ASSERT_FALSE(misfit.empty());
  int status = -1;
  EXPECT_EQ(Output("KESTREL_CANDIDATES_PROGRAM=" + misfit + " " + LauncherProgram() + " --list", &status),
            "kestrel-candidates: the candidates' program " + misfit +
                " made a system call that candidates may not make while it listed its catalogue: clone\n");
  EXPECT_EQ(status, 1);
  EXPECT_NE(access(folder.path(kMisfitFileName).c_str(), F_OK), 0) << "the module created its file";
  for (const char* request : {" --list", " --work validate candidate=Trim_MIS_Pas_1_a"}) {
    Output(misfit + request + " </dev/null", &status);
    EXPECT_NE(status, 0) << request;
    EXPECT_NE(access(folder.path(kMisfitFileName).c_str(), F_OK), 0) << request << ": the module created its file";
  }
}

// Without the sandbox only for a person at a terminal, and saying so: from
// a script, KESTREL_SANDBOX=off changes nothing.
TEST(CandidatesByHand, RunUnsandboxedOnlyAtATerminal) {
  int status = -1;
  const std::string piped = Output("KESTREL_SANDBOX=off " + FixtureProgram() +
                                       " --work validate candidate=StandInTrimAt0 </dev/null",
                                   &status);
  EXPECT_EQ(status, 2) << piped;
  const std::string launched = Output("KESTREL_SANDBOX=off KESTREL_CANDIDATES_PROGRAM=" + FixtureProgram() + " " +
                                          LauncherProgram() + " --work validate candidate=StandInTrimAt0 </dev/null",
                                      &status);
  EXPECT_EQ(launched, "StandInTrimAt0: Passed\n") << "not at a terminal: sandboxed, and nothing said";
  const std::string unsandboxed = AtATerminal("KESTREL_SANDBOX=off " + FixtureProgram() +
                                              " --work validate candidate=HostileMakesForbiddenCall");
  EXPECT_NE(unsandboxed.find("KESTREL_SANDBOX=off: HostileMakesForbiddenCall runs without the sandbox"),
            std::string::npos)
      << unsandboxed;
  // Its socket opened: it fails the suite as a candidate that trims nothing.
  EXPECT_NE(unsandboxed.find("HostileMakesForbiddenCall: Failed"), std::string::npos) << unsandboxed;
  EXPECT_EQ(unsandboxed.find("system call"), std::string::npos) << unsandboxed;
}

// The documentation's debugger example, on the shipped program, and with a
// breakpoint in a candidate of the fixture program.
TEST(CandidatesByHand, RunUnderTheDebuggerAsDocumented) {
  const std::string shipped = AtATerminal("KESTREL_SANDBOX=off gdb -q -batch -ex run --args " + ShippedProgram() +
                                          " --work validate candidate=Trim_RTL_Pas_1_a dialog=1");
  EXPECT_NE(shipped.find("Trim_RTL_Pas_1_a: Passed"), std::string::npos) << shipped;
  EXPECT_NE(shipped.find("exited normally"), std::string::npos) << shipped;
  const std::string stopped =
      AtATerminal("KESTREL_SANDBOX=off gdb -q -batch -ex 'break StandInNoTrimAt4' -ex run -ex bt -ex delete "
                  "-ex continue --args " +
                  FixtureProgram() + " --work validate candidate=StandInNoTrimAt4");
  // "Breakpoint 1, 0x... in StandInNoTrimAt4 ()", or with its debugging
  // information "Breakpoint 1, kestrel::testing::StandInNoTrimAt4 (s=...".
  const std::size_t stop = stopped.find("Breakpoint 1, ");
  ASSERT_NE(stop, std::string::npos) << stopped;
  EXPECT_NE(stopped.find("StandInNoTrimAt4 (", stop), std::string::npos) << stopped;
  EXPECT_NE(stopped.find("StandInNoTrimAt4: Failed"), std::string::npos) << stopped;
  EXPECT_NE(stopped.find("exited with code 01"), std::string::npos) << stopped;
}

}  // namespace
}  // namespace kestrel
