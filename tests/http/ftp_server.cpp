/*
 * Runs the FTP test server as a child Python process and learns its port through a pipe. Start
 * forks, points the child's stdout at the pipe's write end and runs the embedded script with the
 * root, login and rate. The parent then reads the script's first line as the port. Stop, which the
 * destructor also runs, kills and reaps the child and resets pid_, so extra calls do nothing.
 */
#include "tests/http/ftp_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ranq::test {

namespace {

// The system's own Python, where the Debian package installs pyftpdlib.
constexpr const char* kPython = "/usr/bin/python3";

// Prints the bound port on its first line once the listening socket exists.
constexpr const char* kScript = R"(
import logging, sys, warnings
warnings.simplefilter("ignore")
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.disable(logging.CRITICAL)
root, user, password, rate = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
authorizer.add_anonymous(root, perm="elradfmwMT")
handler = FTPHandler
handler.authorizer = authorizer
handler.banner = "ranq test server"
if rate > 0:
    from pyftpdlib.handlers import ThrottledDTPHandler
    ThrottledDTPHandler.read_limit = ThrottledDTPHandler.write_limit = rate
    handler.dtp_handler = ThrottledDTPHandler
server = FTPServer(("127.0.0.1", 0), handler)
print(server.address[1], flush=True)
server.serve_forever()
)";

} // namespace

FtpServer::FtpServer(std::string root, long bytesPerSecond)
    : root_(std::move(root)), bytesPerSecond_(bytesPerSecond) {}

FtpServer::~FtpServer() {
    Stop();
}

bool FtpServer::Start() {
    int fds[2];
    if (::pipe(fds) != 0) {
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    const std::string rate = std::to_string(bytesPerSecond_);
    // In the child, stdout becomes the pipe and both original ends are closed. _exit(127) is
    // reached only when execl fails.
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(kPython, kPython, "-c", kScript, root_.c_str(), kUser, kPassword, rate.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    pid_ = pid;
    std::string line;
    char c = 0;
    // Reads one byte at a time up to the newline or end of file. A child that exits early leaves
    // line empty.
    while (::read(fds[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(fds[0]);
    // atoi gives 0 for an empty or non-numeric line, which counts as failure. Stop then kills and
    // reaps the child that was started.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        Stop();
        return false;
    }
    return true;
}

void FtpServer::Stop() {
    // A pid_ of -1 means no child, so calling Stop again or before Start does nothing.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

} // namespace ranq::test
