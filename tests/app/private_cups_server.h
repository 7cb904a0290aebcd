// A CUPS print server of the test's own: its configuration, spool, cache,
// logs and Unix socket in a fresh folder, with cups-pdf writing the printed
// pages into that folder too. The system's server, queues and settings are
// never touched.
//
// cups-pdf reads its settings from a fixed path and refuses to run without
// root, so the server runs as root in a mount namespace of its own, where
// a private cups-pdf.conf is bound over the system's file. The server dies
// with the test process, even when that is killed, and the namespace with
// it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace kestrel::app {

class PrivateCupsServer {
 public:
  // Starts the server and points this process's CUPS clients at it
  // (CUPS_SERVER, and a HOME without per-user printer choices). Call before
  // the process first asks for a printer. When the server cannot start,
  // Unavailable() says why and nothing is left running. `settings` are
  // lines added to the server's cupsd.conf.
  explicit PrivateCupsServer(const std::string& settings = "");
  // Stops the server and waits for it.
  ~PrivateCupsServer();
  // Kills the server at once, as a crash would, and waits for it.
  void Kill();
  PrivateCupsServer(const PrivateCupsServer&) = delete;
  PrivateCupsServer& operator=(const PrivateCupsServer&) = delete;

  const std::string& Unavailable() const { return unavailable_; }
  // True when it could not start because this process is not root.
  bool NeedsRoot() const { return needs_root_; }

  // Runs a CUPS tool (lpadmin, cupsreject, lpstat, ...) against this server;
  // returns its exit code, its standard output and error in `output`.
  int Run(const std::vector<std::string>& command, std::string* output = nullptr) const;
  // Runs a CUPS tool and fails the running test when it does not succeed.
  void Must(const std::vector<std::string>& command) const;

  // A new cups-pdf queue, accepting and enabled, made the server's default.
  // Its pages keep their text (the Cairo renderer), so that they can be
  // read back.
  void AddPdfQueue(const std::string& name) const;
  // Removes every queue (and with them every job).
  void RemoveQueues() const;

  // The PDF files cups-pdf has written, oldest first; and their removal.
  std::vector<std::string> PrintedFiles() const;
  void RemovePrintedFiles() const;

 private:
  std::string Start(const std::string& settings);
  void Stop();

  testing::TempFolder folder_{"cups"};
  bool needs_root_ = false;
  pid_t pid_ = -1;
  std::string unavailable_;
};

}  // namespace kestrel::app
