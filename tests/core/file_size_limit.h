// Writes beyond a number of bytes fail part way (EFBIG), as on a full disk (ENOSPC): for tests
// that a failed write ends the work and is never counted as bytes written. POSIX only.
#pragma once

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>

namespace velsetup::test {

// The process's file size limit while it lives; SIGXFSZ is ignored so write() fails instead.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

}  // namespace velsetup::test
#endif
