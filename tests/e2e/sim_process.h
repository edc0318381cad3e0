// Runs varnok-sim in a child process for a test: starts it, reads the pseudo-terminal's device
// path it prints, and stops it at the end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace velsetup::test {

class SimProcess {
  public:
    // stopSignal ends the simulator at the end of the test.
    explicit SimProcess(std::vector<std::string> args = {}, int stopSignal = SIGTERM)
        : stopSignal_(stopSignal) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            std::string program = VARNOK_SIM_PATH;
            argv.push_back(program.data());
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE* stream = fdopen(out[0], "r");
        char line[256] = {};
        if (stream != nullptr && fgets(line, sizeof line, stream) != nullptr) {
            device_ = line;
            while (!device_.empty() && (device_.back() == '\n' || device_.back() == '\r')) {
                device_.pop_back();
            }
        }
        if (stream != nullptr) {
            fclose(stream);
        }
    }
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, stopSignal_);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Ends the simulator now with the signal (SIGKILL: as if the unit were unplugged).
    void stop(int signal) {
        if (pid_ > 0) {
            kill(pid_, signal);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    // The pseudo-terminal's device path; empty when the simulator did not start.
    const std::string& device() const { return device_; }

  private:
    int stopSignal_;
    pid_t pid_ = -1;
    std::string device_;
};

// Runs a command line, returns its exit code; its stdout goes to out.
inline int RunCommand(const std::string& command, std::string& out) {
    out.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velsetup::test
