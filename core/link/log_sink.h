// Where the link writes lines of the running setup sequence's log.
#pragma once

#include <string_view>

namespace velsetup {

class LogSink {
  public:
    virtual ~LogSink() = default;
    // Writes the text and a line break.
    virtual void writeLine(std::string_view text) = 0;
    virtual void flush() = 0;
};

}  // namespace velsetup
