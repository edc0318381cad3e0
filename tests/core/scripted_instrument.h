// A bench instrument scripted for the driver tests, on the far end of an in-memory line: it
// records each command line it receives and answers its query with the next scripted reply
// (nullopt: silence).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/link/bytes.h"
#include "sim/memory_port.h"

namespace velsetup::test {

class ScriptedInstrument {
  public:
    // query: the command line the instrument answers ("READ?\n", "MEAS:FREQ?\n").
    ScriptedInstrument(sim::MemoryPortEnd& end, std::string query)
        : end_(end), query_(std::move(query)) {
        end_.setDataReceivedHandler([this](std::size_t) { receive(); });
    }
    void reply(std::optional<std::string> bytes) { script_.push_back(std::move(bytes)); }
    // Sends bytes nobody asked for (a reading left over from before).
    void send(const std::string& bytes) { end_.write(BytesOf(bytes)); }
    const std::vector<std::string>& commands() const { return commands_; }

  private:
    void receive() {
        for (const std::uint8_t byte : end_.readAll()) {
            line_.push_back(static_cast<char>(byte));
            if (byte != '\n') {
                continue;
            }
            commands_.push_back(line_);
            if (line_ == query_ && !script_.empty()) {
                const auto next = script_.front();
                script_.pop_front();
                if (next) {
                    send(*next);
                }
            }
            line_.clear();
        }
    }

    sim::MemoryPortEnd& end_;
    std::string query_;
    std::deque<std::optional<std::string>> script_;
    std::vector<std::string> commands_;
    std::string line_;
};

}  // namespace velsetup::test
