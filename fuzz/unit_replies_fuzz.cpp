// Fuzz target: arbitrary replies from the unit, played into a read and then a write sequence on
// the in-memory line and the virtual clock. Nothing may crash or hang, and a sequence that reports
// success must hold what the unit really sent:
// - read: every 50-byte block of the image is the data of a well-formed block reply (0xFF 0x01,
//   the count, the data, a good checksum) that the unit sent after the tool asked for that block;
// - write: the tool's last frame for every block carries the image's bytes, and the unit sent an
//   acknowledgment after it.
//
// Input: one record per request the unit receives: a length byte L, a delay byte (the reply
// starts delay % 64 ms after the request), then L reply bytes (L = 0: no reply). When the input
// runs out the user presses Abort, so a short input ends the sequence at once.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/link/commands.h"
#include "core/link/crc.h"
#include "fuzz/sequence_harness.h"

namespace {

using velsetup::Bytes;
using velsetup::ByteView;
using velsetup::kSettingsBlockSize;
using velsetup::kSettingsImageSize;

struct Exchange {
    Bytes request;
    Bytes reply;  // everything the unit sent until the next request
};

// The unit's end of the line, answering each request with the next record of the input.
class Player {
  public:
    Player(velsetup::harness::VirtualLink& link, ByteView input) : link_(link), input_(input) {
        (void)end().open();
        link.time.addDevice([this](std::int64_t nowUs) { tick(nowUs); },
                            [this] { return nextTickUs(); });
    }

    const std::vector<Exchange>& exchanges() const { return exchanges_; }

  private:
    velsetup::sim::MemoryPortEnd& end() { return link_.line.unit(); }

    // When tick() next has something to do: a reply falling due, bytes that arrived since the
    // last tick, a request that has been quiet for 300 µs.
    VELSETUP_BENCH_CODE std::int64_t nextTickUs() {
        if (end().bytesWaitingIn() != seen_) {
            return 0;
        }
        std::int64_t next = velsetup::sim::VirtualTime::kNoEvent;
        if (pendingAtUs_ >= 0) {
            next = pendingAtUs_;
        }
        if (seen_ > 0) {
            next = std::min(next, lastChangeUs_ + 300);
        }
        return next;
    }

    VELSETUP_BENCH_CODE void tick(std::int64_t nowUs) {
        if (pendingAtUs_ >= 0 && nowUs >= pendingAtUs_) {
            end().write(pending_);
            exchanges_.back().reply.insert(exchanges_.back().reply.end(), pending_.begin(),
                                           pending_.end());
            pending_.clear();
            pendingAtUs_ = -1;
        }
        // A request is the run of bytes that arrives without a pause.
        if (end().bytesWaitingIn() != seen_) {
            seen_ = end().bytesWaitingIn();
            lastChangeUs_ = nowUs;
            return;
        }
        if (seen_ == 0 || nowUs - lastChangeUs_ < 300) {
            return;
        }
        exchanges_.push_back({end().readAll(), {}});
        seen_ = 0;
        if (pendingAtUs_ >= 0) {  // a reply still waiting goes out before the next one
            exchanges_[exchanges_.size() - 2].reply.insert(
                exchanges_[exchanges_.size() - 2].reply.end(), pending_.begin(), pending_.end());
            end().write(pending_);
            pending_.clear();
            pendingAtUs_ = -1;
        }
        if (at_ + 2 > input_.size()) {
            link_.engine.Close_BtnClick();  // nothing more to say: the user gives up
            return;
        }
        const std::size_t length = input_[at_];
        const int delayMs = input_[at_ + 1] % 64;
        at_ += 2;
        const std::size_t n = std::min(length, input_.size() - at_);
        pending_.assign(input_.begin() + static_cast<long>(at_),
                        input_.begin() + static_cast<long>(at_ + n));
        at_ += n;
        if (!pending_.empty()) {
            pendingAtUs_ = nowUs + delayMs * 1000LL;
        }
    }

    velsetup::harness::VirtualLink& link_;
    ByteView input_;
    std::size_t at_ = 0;
    std::size_t seen_ = 0;
    std::int64_t lastChangeUs_ = 0;
    Bytes pending_;
    std::int64_t pendingAtUs_ = -1;
    std::vector<Exchange> exchanges_;
};

std::uint32_t AddressOf(const Bytes& frame) {
    return (static_cast<std::uint32_t>(frame[2]) << 16) |
           (static_cast<std::uint32_t>(frame[3]) << 8) | frame[4];
}

bool IsBlockRequest(const Bytes& frame, std::uint8_t command, std::uint32_t address) {
    return frame.size() >= 7 && frame[0] == command && AddressOf(frame) == address;
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// The block is the data of a well-formed reply sent after a request for its address.
bool ReadBlockCameFromUnit(const std::vector<Exchange>& exchanges, std::uint32_t address,
                           ByteView block) {
    Bytes reply(3 + block.size());
    reply[0] = 0xFF;
    reply[1] = 0x01;
    reply[2] = static_cast<std::uint8_t>(block.size());
    std::copy(block.begin(), block.end(), reply.begin() + 3);
    velsetup::AppendCrc(reply);
    bool asked = false;
    for (const Exchange& e : exchanges) {
        asked = asked || IsBlockRequest(e.request, velsetup::kZemoCommands.SettingsRead, address);
        if (asked && Contains(e.reply, reply)) {
            return true;
        }
    }
    return false;
}

// The tool's last write of the block carries these bytes and the unit acknowledged that frame.
bool WriteBlockAcknowledged(const std::vector<Exchange>& exchanges, std::uint32_t address,
                            ByteView block) {
    const Exchange* last = nullptr;
    std::size_t lastIndex = 0;
    for (std::size_t i = 0; i < exchanges.size(); ++i) {
        if (IsBlockRequest(exchanges[i].request, velsetup::kZemoCommands.SettingsWrite, address)) {
            last = &exchanges[i];
            lastIndex = i;
        }
    }
    if (last == nullptr || last->request.size() != 5 + block.size() + 2 ||
        !std::equal(block.begin(), block.end(), last->request.begin() + 5)) {
        return false;
    }
    Bytes ack = {0xFF, 0x01};
    velsetup::AppendCrc(ack);
    return Contains(exchanges[lastIndex].reply, ack);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    velsetup::harness::VirtualLink link;
    Player player(link, ByteView(data, size));

    if (link.run(velsetup::SequenceKind::ReadSettings)) {
        const ByteView image = link.unit.Settings.view();
        for (std::uint32_t a = 0; a < kSettingsImageSize; a += kSettingsBlockSize) {
            if (!ReadBlockCameFromUnit(player.exchanges(), a,
                                       image.subspan(a, kSettingsBlockSize))) {
                std::abort();  // a read reported success with bytes the unit never sent
            }
        }
    }

    Bytes wanted(kSettingsImageSize);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        wanted[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    std::copy(wanted.begin(), wanted.end(), link.unit.Settings.bytes().begin());
    if (link.run(velsetup::SequenceKind::WriteSettings)) {
        for (std::uint32_t a = 0; a < kSettingsImageSize; a += kSettingsBlockSize) {
            if (!WriteBlockAcknowledged(player.exchanges(), a,
                                        ByteView(wanted).subspan(a, kSettingsBlockSize))) {
                std::abort();  // a write reported success the unit never acknowledged
            }
        }
    }
    return 0;
}
