// A work request goes to the candidates' program on its command line and
// comes back exactly; one the program cannot take is refused with the field
// it names, before any work.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/candidate_work.h"
#include "shell/work_request.h"

namespace kestrel {
namespace {

// Takes a request from its builder to command-line arguments and back, then feeds in requests that
// must be refused. Refusal comes at three stages: FromArguments checks the form of the arguments,
// the typed getters check a value when it is read, and DoWork checks that the kind is known.
TEST(WorkRequest, GoesOnTheCommandLineAndComesBack) {
  BenchmarkSettings settings;
  settings.sub_bench1_loops = 210000;
  settings.sub_bench2_loops = 7;
  settings.counter_frequency = 1000000000;
  settings.gauge_readings = 3;
  settings.settling.enabled = true;
  settings.settling.level = 1500000;
  WorkRequest request = BenchmarkRequest("Trim_QAB_IA32_17_c", settings);
  // The largest unsigned 32-bit number, held in 64 bits so that it stays positive.
  request.Set(kSeedField, int64_t{4294967295});
  const std::vector<std::string> arguments = request.Arguments();
  ASSERT_EQ(arguments[0], kWorkSwitch);
  EXPECT_EQ(arguments[1], kBenchmarkWork);
  // Parsing starts at the kind, so the switch in front of it is dropped.
  const WorkRequest back = WorkRequest::FromArguments({arguments.begin() + 1, arguments.end()});
  EXPECT_EQ(back.kind, request.kind);
  EXPECT_EQ(back.fields, request.fields);
  EXPECT_EQ(back.Text(kCandidateField), "Trim_QAB_IA32_17_c");
  EXPECT_EQ(back.Integer("loops1", 1, 1000000), 210000);
  // The value equals the upper bound, which shows that the bound is inclusive.
  EXPECT_EQ(back.Integer(kSeedField, 0, 4294967295), 4294967295);
  EXPECT_TRUE(back.Flag("settle"));
  EXPECT_NE(FindWorkKind(back.kind), nullptr);
  EXPECT_TRUE(FindWorkKind(kBenchmarkWork)->needs_workloads);
  EXPECT_FALSE(FindWorkKind(kValidateWork)->needs_workloads);
}

TEST(WorkRequest, OneThatCannotBeTakenNamesItsField) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{}, "work request without a kind"},
      {{"Validate!"}, "work request without a kind"},
      {{"validate", "candidate"}, "work request field without a value: candidate"},
      {{"validate", "dialog=1", "dialog=0"}, "work request field given twice: dialog"},
      {{"validate", "Candidate=x"}, "work request field not allowed: Candidate"},
      {{"validate", "candidate=a b"}, "work request field not allowed: candidate"},
  };
  // A request that is wrongly accepted throws nothing, so the line after the call has to report
  // the failure itself.
  for (const auto& c : cases) {
    try {
      WorkRequest::FromArguments(c.arguments);
      ADD_FAILURE() << c.error << ": taken";
    } catch (const WorkRequestError& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
  // Both fields are well formed and pass parsing; "12x" and "2" fail only once read as an integer
  // and a flag.
  WorkRequest request = WorkRequest::FromArguments({"validate", "index=12x", "dialog=2"});
  EXPECT_THROW(request.Integer("index", 0, 1000), WorkRequestError);
  EXPECT_THROW(request.Flag("dialog"), WorkRequestError);
  EXPECT_THROW(request.Text(kCandidateField), WorkRequestError);
  // Changed after parsing, so that DoWork is what meets the unknown kind.
  request.kind = "tune";
  WorkContext context;
  try {
    DoWork(request, context);
    ADD_FAILURE() << "an unknown kind ran";
  } catch (const WorkRequestError& error) {
    EXPECT_STREQ(error.what(), "unknown kind of work: tune");
  }
}

}  // namespace
}  // namespace kestrel
