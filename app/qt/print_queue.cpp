#include "app/qt/print_queue.h"

#include <cups/cups.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrel::app {
namespace {

constexpr std::chrono::milliseconds kPollInterval{100};

[[noreturn]] void Fail(const std::string& queue, const std::string& reason) {
  throw std::runtime_error("Unable to print on " + queue + ": " + reason);
}

std::string LastServerError() {
  const char* text = cupsLastErrorString();
  return text != nullptr && *text != '\0' ? text : "the print server does not answer";
}

std::string InBrackets(const std::string& detail) { return detail.empty() ? "" : " (" + detail + ")"; }

std::string Seconds(std::chrono::milliseconds wait) {
  std::ostringstream text;
  text << static_cast<double>(wait.count()) / 1000.0 << (wait == std::chrono::seconds(1) ? " second" : " seconds");
  return text.str();
}

// A stopped queue takes jobs and holds them until someone restarts it, so
// it is refused before anything is sent.
void CheckQueue(const std::string& queue) {
  cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr);
  if (dest == nullptr) Fail(queue, LastServerError());
  const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
  const bool stopped = state != nullptr && std::atoi(state) == IPP_PSTATE_STOPPED;
  cupsFreeDests(1, dest);
  if (stopped) Fail(queue, "the printer is stopped");
}

struct JobStatus {
  ipp_jstate_t state = IPP_JSTATE_PENDING;
  std::string message;  // the queue's last word on the job or its printer
};

// The job as the server sees it now, or why the server cannot say.
struct JobLook {
  enum class Outcome { Seen, Unknown, NoAnswer } outcome = Outcome::NoAnswer;
  JobStatus status;    // when Seen
  std::string reason;  // the server's words when not Seen
};

JobLook LookAtJob(int job) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d", job);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  static const char* const kWanted[] = {"job-state", "job-printer-state-message"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");  // takes the request
  JobLook look;
  ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
  if (cupsLastError() <= IPP_STATUS_OK_CONFLICTING && state != nullptr) {
    look.outcome = JobLook::Outcome::Seen;
    look.status.state = static_cast<ipp_jstate_t>(ippGetInteger(state, 0));
    if (ipp_attribute_t* message = ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT)) {
      look.status.message = ippGetString(message, 0, nullptr);
    }
  } else {
    // The server answered that it knows no such job: it has ended and the
    // server kept no record of it (a server without job history forgets a
    // job as soon as it has been handed to the printer).
    look.outcome = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? JobLook::Outcome::Unknown
                                                                  : JobLook::Outcome::NoAnswer;
    look.reason = LastServerError();
  }
  ippDelete(response);
  return look;
}

}  // namespace

void PrintPdfOnQueue(const std::string& queue, const std::string& pdf_path, const std::string& title,
                     std::chrono::milliseconds wait, const std::function<void()>& while_waiting) {
  CheckQueue(queue);
  const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, queue.c_str(), pdf_path.c_str(), title.c_str(), 0, nullptr);
  if (job == 0) Fail(queue, LastServerError());

  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const JobLook look = LookAtJob(job);
    const bool late = std::chrono::steady_clock::now() >= deadline;
    switch (look.outcome) {
      case JobLook::Outcome::Unknown:
        Fail(queue, "the job has left the queue and the print server keeps no record of how it ended; it may have "
                    "printed");
      case JobLook::Outcome::NoAnswer:
        // A missed answer says nothing about the job: the server is asked
        // again until the wait is over.
        if (late) {
          Fail(queue, "the print server did not say what became of the job within " + Seconds(wait) +
                          InBrackets(look.reason) + "; it may still print");
        }
        break;
      case JobLook::Outcome::Seen:
        switch (look.status.state) {
          case IPP_JSTATE_COMPLETED:
            return;
          case IPP_JSTATE_CANCELED:
            Fail(queue, "the job was cancelled in the queue");
          case IPP_JSTATE_ABORTED:
            Fail(queue, "the queue gave up on the job" + InBrackets(look.status.message));
          default:
            break;
        }
        // A job left behind would come out whenever the queue moves again,
        // long after this command has reported its failure.
        if (late) {
          const std::string unfinished =
              "the job did not finish within " + Seconds(wait) + InBrackets(look.status.message);
          if (cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), job, 0) != IPP_STATUS_OK) {
            Fail(queue, unfinished + "; it could not be cancelled" + InBrackets(LastServerError()) +
                            " and may still print");
          }
          Fail(queue, unfinished + "; it has been cancelled");
        }
        break;
    }
    if (while_waiting) while_waiting();
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace kestrel::app
