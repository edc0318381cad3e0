// Runs velsetup-cli in a child process with stderr on a pipe, in a home of its own, so a test can
// wait for a line and then signal it (Ctrl-C) while it works.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace velsetup::test {

class RunningCli {
  public:
    // home: HOME, XDG_CONFIG_HOME and XDG_STATE_HOME of the tool (the test's temporary folder;
    // empty: the test's own). bothStreams: stdout goes to the same pipe as stderr (else to
    // /dev/null).
    explicit RunningCli(std::vector<std::string> args, const std::string& home = {},
                        bool bothStreams = false) {
        int err[2];
        if (pipe(err) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(err[1], STDERR_FILENO);
            const int null = open("/dev/null", O_RDWR);
            dup2(bothStreams ? err[1] : null, STDOUT_FILENO);
            dup2(null, STDIN_FILENO);
            close(err[0]);
            close(err[1]);
            if (!home.empty()) {
                setenv("HOME", home.c_str(), 1);
                setenv("XDG_CONFIG_HOME", home.c_str(), 1);
                setenv("XDG_STATE_HOME", home.c_str(), 1);
            }
            std::vector<char*> argv;
            std::string program = VELSETUP_CLI_PATH;
            argv.push_back(program.data());
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(err[1]);
        err_ = err[0];
    }
    ~RunningCli() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) {
            close(err_);
        }
    }
    RunningCli(const RunningCli&) = delete;
    RunningCli& operator=(const RunningCli&) = delete;

    // Reads stderr until it holds text; false at its end or when nothing came for timeoutMs.
    bool waitForText(const std::string& text, int timeoutMs = 30000) {
        while (stderr_.find(text) == std::string::npos) {
            if (readMore(timeoutMs) != Read::Data) {
                return false;
            }
        }
        return true;
    }
    void signal(int number) { kill(pid_, number); }
    // Waits up to timeoutMs of silence for the tool to end; its exit code, or -1.
    int end(int timeoutMs) {
        Read result;
        while ((result = readMore(timeoutMs)) == Read::Data) {
        }
        if (result == Read::Silence) {
            return -1;
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& errors() const { return stderr_; }

  private:
    enum class Read { Data, End, Silence };
    Read readMore(int timeoutMs) {
        pollfd p{err_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return Read::Silence;
        }
        char buffer[512];
        const ssize_t n = read(err_, buffer, sizeof buffer);
        if (n <= 0) {
            return Read::End;
        }
        stderr_.append(buffer, static_cast<std::size_t>(n));
        return Read::Data;
    }

    pid_t pid_ = -1;
    int err_ = -1;
    bool ended_ = false;
    std::string stderr_;
};

}  // namespace velsetup::test
