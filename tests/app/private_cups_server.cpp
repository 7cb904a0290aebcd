/*
 * Brings up a cupsd of the test's own under a temporary folder, runs command-line tools against it
 * and takes it down again. The constructor leaves the work to Start, which returns an empty text
 * once the socket answers and otherwise the reason it failed. Start also sets environment
 * variables in this process; the children Run spawns inherit them, and that is how the tools find
 * this server. pid_ is above zero while there is a server child to end and -1 once it has been
 * reaped, so Stop and Kill may follow each other in either order.
 */
#include "private_cups_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <utility>
#include <thread>

#include <gtest/gtest.h>

namespace kestrel::app {
namespace {

using testing::FileExists;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kPdfBackend = "/usr/lib/cups/backend/cups-pdf";
constexpr const char* kPdfSettings = "/etc/cups/cups-pdf.conf";  // the only place cups-pdf looks
constexpr const char* kPdfDriver = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
// Only this socket, no network, every local client may do anything: the
// test's own tools set up and remove queues as the test needs.
constexpr const char* kServerSettings = R"(LogLevel debug
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)";
// The messages in Start and Stop spell out 10 seconds, so they have to change together with these.
constexpr auto kStartWait = std::chrono::seconds(10);
constexpr auto kStopWait = std::chrono::seconds(10);

// Starts `argv` with its standard output and error on `out`. With
// die_with_parent the child gets SIGTERM when this process ends, however
// it ends.
pid_t Spawn(const std::vector<std::string>& argv, int out, bool die_with_parent) {
  // Built before fork: in the child of a process with threads, allocating memory could hang on a
  // lock another thread held. The pointers lead into argv's strings, which outlive the exec.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The parent may end between fork and prctl, and then the signal would never come; a changed
  // parent id reveals that.
  if (die_with_parent && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)) _exit(127);
  // dup2's copies do not carry close-on-exec, so they survive the exec while `out` itself closes
  // there.
  dup2(out, STDOUT_FILENO);
  dup2(out, STDERR_FILENO);
  execvp(args[0], args.data());
  // Reached when the exec failed. _exit skips the exit handlers and buffered output copied from
  // the parent; 127 is what a shell returns for a command not found.
  _exit(127);
}

// Polls every 20 ms, at least once even for a wait of zero. True means the child has been reaped,
// so its pid must not be signalled or waited for again.
bool Exited(pid_t pid, std::chrono::steady_clock::duration wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  do {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

bool Answers(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds, so the zeroed last byte ends the string.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

PrivateCupsServer::PrivateCupsServer(const std::string& settings) {
  unavailable_ = Start(settings);
  // Start can fail with the server still running, when it does not answer in time; for the other
  // failures pid_ is not above zero and Stop does nothing.
  if (!unavailable_.empty()) Stop();
}

PrivateCupsServer::~PrivateCupsServer() { Stop(); }

std::string PrivateCupsServer::Start(const std::string& settings) {
  if (geteuid() != 0) {
    needs_root_ = true;
    return "cups-pdf only prints for a CUPS server that runs as root";
  }
  for (const char* needed : {kCupsd, kPdfBackend, kPdfSettings, kPdfDriver}) {
    if (!FileExists(needed)) return std::string(needed) + " is missing (packages cups and printer-driver-cups-pdf)";
  }
  const std::string root = folder_.path();
  const std::string socket_path = folder_.path("socket");
  // Filters run as the lp user and must reach the spool and the temporary
  // folder under the test's folder.
  chmod(root.c_str(), 0755);
  for (const char* sub : {"conf", "spool", "cache", "state", "log", "pages", "pdf-spool", "tmp"}) {
    mkdir(folder_.path(sub).c_str(), 0755);
  }
  // mkdir's mode is narrowed by the umask, so the world-writable mode with the sticky bit needs a
  // chmod.
  chmod(folder_.path("tmp").c_str(), 01777);
  WriteFileBytes(folder_.path("conf/cupsd.conf"), "Listen " + socket_path + "\n" + kServerSettings + settings);
  // Settings of the form "Key path", each path in the test's folder.
  const auto paths = [this](std::initializer_list<std::pair<const char*, const char*>> keyed_paths) {
    std::string text;
    for (const auto& [key, path] : keyed_paths) text += std::string(key) + " " + folder_.path(path) + "\n";
    return text;
  };
  WriteFileBytes(folder_.path("conf/cups-files.conf"),
                 paths({{"ServerRoot", "conf"},
                        {"RequestRoot", "spool"},
                        {"CacheDir", "cache"},
                        {"StateDir", "state"},
                        {"TempDir", "tmp"},
                        {"ErrorLog", "log/error_log"},
                        {"AccessLog", "log/access_log"},
                        {"PageLog", "log/page_log"}}));
  WriteFileBytes(folder_.path("conf/cups-pdf.conf"),
                 paths({{"Out", "pages"}, {"AnonDirName", "pages"}, {"Spool", "pdf-spool"}, {"Log", "log"}}) +
                     "Grp root\n");

  // This process's clients (Qt's printer list, libcups, the CUPS tools)
  // ask this server only, and no per-user default printer gets in the way.
  setenv("CUPS_SERVER", socket_path.c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  unsetenv("LPDEST");
  unsetenv("PRINTER");

  const std::string out_path = folder_.path("log/cupsd.out");
  // Holds what the shell and cupsd print before or beside the error log; Start quotes it when the
  // server does not come up.
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return "cannot write " + out_path;
  // The word after the script is its $0, so $1 is the private cups-pdf.conf, $2 the system's path
  // it is bound over, and $3 to $5 cupsd and its two settings files. unshare and the shell's exec
  // replace the process rather than fork, and -f keeps cupsd in the foreground, so pid_ is cupsd
  // itself.
  pid_ = Spawn({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                "mount --bind \"$1\" \"$2\" && exec \"$3\" -f -c \"$4\" -s \"$5\"", "sh",
                folder_.path("conf/cups-pdf.conf"), kPdfSettings, kCupsd, folder_.path("conf/cupsd.conf"),
                folder_.path("conf/cups-files.conf")},
               out, true);
  close(out);
  if (pid_ < 0) return "cannot start a process for the private CUPS server";
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  while (!Answers(socket_path)) {
    // This waitpid has reaped the child; clearing pid_ keeps Stop from signalling a number the
    // system may give to another process.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return "the private CUPS server (in a mount namespace of its own) did not start: " + ReadFileBytes(out_path);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return "the private CUPS server did not answer on its socket within 10 seconds: " + ReadFileBytes(out_path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

void PrivateCupsServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!Exited(pid_, kStopWait)) {
    ADD_FAILURE() << "the private CUPS server did not stop within 10 seconds; killed";
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

void PrivateCupsServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Returns -1 when there is no pipe or process or the command died by a signal, and 127 when the
// exec failed.
int PrivateCupsServer::Run(const std::vector<std::string>& command, std::string* output) const {
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return -1;
  const pid_t pid = Spawn(command, pipe_ends[1], false);
  // While this process holds a write end, the read below would never see the end of the output.
  close(pipe_ends[1]);
  std::string text;
  char buffer[4096];
  // Reads to the end before waiting: a child with more output than the pipe holds would block, and
  // waitpid with it.
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PrivateCupsServer::Must(const std::vector<std::string>& command) const {
  std::string output;
  const int code = Run(command, &output);
  std::string line;
  for (const std::string& word : command) line += word + " ";
  EXPECT_EQ(code, 0) << line << "said: " << output;
}

void PrivateCupsServer::AddPdfQueue(const std::string& name) const {
  Must({"lpadmin", "-p", name, "-E", "-v", "cups-pdf:/", "-P", kPdfDriver, "-o",
        "pdftops-renderer-default=pdftocairo"});
  Must({"lpadmin", "-d", name});
}

void PrivateCupsServer::RemoveQueues() const {
  std::string names;
  Run({"lpstat", "-e"}, &names);
  // Takes one queue name per newline: "a\nb\n" gives "a", then "b". Empty output removes nothing.
  for (size_t start = 0, end; (end = names.find('\n', start)) != std::string::npos; start = end + 1) {
    Must({"lpadmin", "-x", names.substr(start, end - start)});
  }
}

std::vector<std::string> PrivateCupsServer::PrintedFiles() const {
  std::vector<std::filesystem::directory_entry> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path("pages"))) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.last_write_time() < b.last_write_time(); });
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(entry.path().string());
  return paths;
}

void PrivateCupsServer::RemovePrintedFiles() const {
  for (const std::string& path : PrintedFiles()) std::filesystem::remove(path);
}

}  // namespace kestrel::app
