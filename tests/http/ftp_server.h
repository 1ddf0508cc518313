// A real FTP server (Debian's pyftpdlib) on a free loopback port, serving a directory, for the length of
// a test or a benchmark.
#pragma once

#include <string>
#include <sys/types.h>

namespace ranq::test {

class FtpServer {
public:
    // The login that has full rights on the root; anonymous logins have them too.
    static constexpr const char* kUser = "ranq";
    static constexpr const char* kPassword = "secret";

    // Serves root on 127.0.0.1 at a port the system picks; passive data ports are picked the same way.
    // A positive bytesPerSecond holds every data connection to that rate both ways, so that a test can act
    // while a transfer is under way.
    explicit FtpServer(std::string root, long bytesPerSecond = 0);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // Starts the server process; returns once it accepts connections (false when it cannot start).
    bool Start();
    // Kills the server at once, cutting every connection it holds.
    void Stop();

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] const std::string& root() const { return root_; }

private:
    std::string root_;
    long bytesPerSecond_ = 0;
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace ranq::test
