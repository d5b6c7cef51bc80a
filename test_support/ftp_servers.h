/*
 * Gives tests a live FTP server on a port read back through Port() after a successful Start(). One
 * class accepts connections on its own thread and forks a server process for each, keeping the
 * process ids until Stop() ends them. The other runs a single Python child that picks its port and
 * reports it on its output. Both write their configuration or script into the caller's folder
 * first.
 */
#pragma once

// Real FTP servers of the tests and benchmarks, on 127.0.0.1 only: vsftpd started once per
// accepted connection with the connection as standard input and output, and pyftpdlib with
// one virtual user. Both end with their owner. `folder` takes the servers' own files.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_support/loopback.h"
#include "test_support/subprocess.h"

namespace tarvo_test {

namespace ftp_detail {
// The temporary stream closes at the end of the statement, so the text is written out before a
// server is started on it.
inline void WriteConfig(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
}  // namespace ftp_detail

class VsftpdServer {
 public:
  // Serves `root` to the user "anonymous"; a `banner` replaces the server's greeting text.
  bool Start(const std::string& folder, const std::string& root, const std::string& banner = "") {
    config_ = folder + "/vsftpd.conf";
    // With listen=NO the program opens no port itself and serves the connection it finds on
    // standard input.
    ftp_detail::WriteConfig(
        config_,
        "listen=NO\nlisten_ipv6=NO\nrun_as_launching_user=YES\nanonymous_enable=YES\n"
        "local_enable=NO\nanon_root=" +
            root +
            "\nwrite_enable=YES\nanon_upload_enable=YES\n"
            "anon_other_write_enable=YES\nanon_world_readable_only=NO\n"
            "pasv_enable=YES\npasv_address=127.0.0.1\nseccomp_sandbox=NO\n"
            "connect_from_port_20=NO\nxferlog_enable=NO\ncheck_shell=NO\n" +
            (banner.empty() ? std::string() : "ftpd_banner=" + banner + "\n"));
    listen_ = ListenLoopback(port_);
    if (listen_ < 0 || ::pipe(stop_) != 0) return false;
    // The thread starts last because Serve() reads config_, listen_ and stop_ without a lock. If
    // an earlier step fails, Stop() still closes whatever was opened.
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  ~VsftpdServer() { Stop(); }
  void Stop() {
    // Joining comes first: after it no further process can be added to pids_, and the descriptors
    // can be closed without Serve() still polling them.
    if (thread_.joinable()) {
      [[maybe_unused]] const ssize_t n = ::write(stop_[1], "x", 1);
      thread_.join();
    }
    std::lock_guard lock(mutex_);
    // Sessions are not waited for anywhere else in this class, so one that has already finished is
    // also collected here.
    for (pid_t pid : pids_) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    pids_.clear();
    for (int fd : {listen_, stop_[0], stop_[1]}) {
      if (fd >= 0) ::close(fd);
    }
    // With the descriptors back at -1 and the list empty, a second call, such as the destructor's
    // after an explicit Stop(), does nothing.
    listen_ = stop_[0] = stop_[1] = -1;
  }
  uint16_t Port() const { return port_; }

 private:
  void Serve() {
    const std::string program = "/usr/sbin/vsftpd";
    for (;;) {
      pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // The stop pipe is checked before accepting, so a stop request wins over a connection that
      // is waiting at the same moment.
      if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
      const int c = ::accept(listen_, nullptr, nullptr);
      if (c < 0) continue;
      char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(config_.c_str()),
                      nullptr};
      // Forked here: the connection itself becomes the server's standard input and output.
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::dup2(c, 0);
        ::dup2(c, 1);
        ::execv(argv[0], argv);
        ::_exit(127);
      }
      ::close(c);
      std::lock_guard lock(mutex_);
      // A failed fork gives -1, which must stay out of the list: kill() with -1 signals every
      // process the caller may signal.
      if (pid > 0) pids_.push_back(pid);
    }
  }

  std::string config_;
  int listen_ = -1;
  int stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<pid_t> pids_;
};

// pyftpdlib with the virtual user `user`/`password` on `root`.
class PyftpdServer {
 public:
  bool Start(const std::string& folder, const std::string& root, const std::string& user,
             const std::string& password) {
    const std::string script = folder + "/server.py";
    // The script takes root, user and password as arguments 1 to 3. Binding to port 0 lets the
    // system choose a free port, and the flush is needed because output to a pipe is otherwise
    // buffered while serve_forever() runs.
    ftp_detail::WriteConfig(script,
                            "import sys\n"
                            "from pyftpdlib.authorizers import DummyAuthorizer\n"
                            "from pyftpdlib.handlers import FTPHandler\n"
                            "from pyftpdlib.servers import FTPServer\n"
                            "import logging\nlogging.disable(logging.CRITICAL)\n"
                            "a = DummyAuthorizer()\n"
                            "a.add_user(sys.argv[2], sys.argv[3], sys.argv[1], perm='elradfmw')\n"
                            "h = FTPHandler\nh.authorizer = a\n"
                            "s = FTPServer(('127.0.0.1', 0), h)\n"
                            "print(s.socket.getsockname()[1], flush=True)\n"
                            "s.serve_forever()\n");
    if (!child_.Start("/usr/bin/python3", {script, root, user, password}, {}, true)) return false;
    // Waits for the port line, which is printed only after the server has bound its socket. Text
    // that is not a number converts to 0, and Start() then reports failure.
    port_ = static_cast<uint16_t>(std::atoi(child_.ReadLine().c_str()));
    return port_ != 0;
  }
  uint16_t Port() const { return port_; }

 private:
  Child child_;
  uint16_t port_ = 0;
};

}  // namespace tarvo_test
