// The eighteen-test validation suite run on CurrentFunction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "candidates/counted_string.h"

namespace kestrel {

struct TTestSet {
  StringVar Input;
  StringVar Expected;
};

// What the suite needs of its surroundings: whether failures open the error
// dialog, and the modal message box (text, caption) that shows it. Either may
// be left unset: no dialog. failure_line, when set, takes the one line that
// says why the candidate failed (FailureText), whatever the dialog setting.
struct ValidationHost {
  std::function<bool()> show_error_dialog;
  std::function<void(const std::string& text, const std::string& caption)> message_box;
  std::function<void(const std::string& line)> failure_line;
};

// What every test works with: the data set and the host.
struct ValidationRun {
  const std::vector<TTestSet>& data_set;
  const ValidationHost& host;
};

// Exact texts of the failure report.
inline constexpr char kValidationFailureCaption[] = "Error";
inline constexpr char kValidationFailurePrefix[] = "Function failed in Validate";

// Fixed parameters of the tests.
inline constexpr int kRandomGrowIterations = 1000;   // tests 4, 5 and 6
inline constexpr int kSignificantIterations = 2000;  // test 10
inline constexpr int kRegisterCheckIterations = 355; // test 12
inline constexpr int kGuardedEndLength = 10;         // test 13
inline constexpr int kGuardedEndPlacements = 16;     // test 13
inline constexpr int kBlankRunIterations = 30000;    // tests 14 and 15
inline constexpr int kGuardedBothLength = 4088;      // test 18
inline constexpr int kValidationTestCount = 18;

// Each test's name and how its inputs lie, for the failure line; index 0 is
// test 1.
struct ValidationTestInfo {
  const char* name;
  const char* placement;
};
extern const ValidationTestInfo kValidationTests[kValidationTestCount];
// The most draws one suite run takes from the random sequence: tests 4 and
// 5 one per iteration, test 6 two, test 10 one.
inline constexpr uint64_t kValidationSuiteDraws = 4 * kRandomGrowIterations + kSignificantIterations;

// Fills the seven input/expected pairs, growing the array one entry at a time.
void BuildValidationDataSet(std::vector<TTestSet>& data_set);

// Runs tests 1 to 18 on CurrentFunction, stops at the first that fails.
// An exception that leaves a test leaves the suite too.
bool RunValidationSuite(const std::vector<TTestSet>& data_set, const ValidationHost& host);

// As RunValidationSuite, but tells which test failed: 0 when all eighteen
// passed, else the number of the first failing test.
int FirstFailingValidationTest(const std::vector<TTestSet>& data_set, const ValidationHost& host);

// The tests themselves, in order; each returns true when every call of the
// candidate in it passed. Tests 11, 16 and 17 let exceptions through; the
// others turn one into a failure report (test 13: into false, no report).
bool ValidationTest1(const ValidationRun& run);
bool ValidationTest2(const ValidationRun& run);
bool ValidationTest3(const ValidationRun& run);
bool ValidationTest4(const ValidationRun& run);
bool ValidationTest5(const ValidationRun& run);
bool ValidationTest6(const ValidationRun& run);
bool ValidationTest7(const ValidationRun& run);
bool ValidationTest8(const ValidationRun& run);
bool ValidationTest9(const ValidationRun& run);
bool ValidationTest10(const ValidationRun& run);
bool ValidationTest11(const ValidationRun& run);
bool ValidationTest12(const ValidationRun& run);
bool ValidationTest13(const ValidationRun& run);
bool ValidationTest14(const ValidationRun& run);
bool ValidationTest15(const ValidationRun& run);
bool ValidationTest16(const ValidationRun& run);
bool ValidationTest17(const ValidationRun& run);
bool ValidationTest18(const ValidationRun& run);

// Test `number` (1 to 18) of the list above.
bool RunValidationTest(int number, const ValidationRun& run);

// Calls the candidate again on the input (an exception from that call leaves
// the report) and, when the host asks for it, shows "Function failed in
// Validate<number> String: <input>Result: <result>" cut at the first zero byte.
// Before that it gives the host the failure line: the input, the expected
// result (the reference routine's), the result of the second call, and
// `detail` (what the first call raised, or what else was wrong); when the
// second call raises, the line is said without its result before the
// exception leaves.
// `raised` says the failing call raised (a fault, an exception): it never
// returned, so the line names no actual result.
void ReportValidationFailure(const ValidationHost& host, int32_t number, CountedString input,
                             const std::string& detail = {}, bool raised = false);

// The failure line of a test that fails without a report (test 13).
void ReportSilentFailure(const ValidationHost& host, int32_t number, const std::string& input,
                         const std::string& detail);

// The failure report of the test in progress, for a child that a fault ends
// at once (a fault that may have interrupted a lock): "Function failed in
// Validate<number> String: <input>Result: ", as ReportValidationFailure
// shows it when the candidate faults again on the second call. Writes at
// most size bytes into buffer and returns the length; 0 outside a test that
// reports. Async-signal-safe.
std::size_t ValidationFailureAfterFault(char* buffer, std::size_t size);

// The failure line for such a child: "Failed test <number> (<name>): input
// <placement>, <fault>", fault being the fault guard's message; the input
// quoted with its length (its first 200 bytes) when the test reports. Writes at
// most size bytes and returns the length; 0 outside a suite run.
// Async-signal-safe.
std::size_t ValidationFailureLineAfterFault(char* buffer, std::size_t size, const char* fault);

// What ValidationFailureAfterFault reports from: set by a test that reports
// failures for the time of its loop and its report.
class ReportingTest {
 public:
  ReportingTest(int32_t number, const StringVar& input);
  ~ReportingTest();
  ReportingTest(const ReportingTest&) = delete;
  ReportingTest& operator=(const ReportingTest&) = delete;
};

// Releases the strings that tests 11, 16 and 17 keep between runs.
void ReleaseValidationStrings();

}  // namespace kestrel
