/*
 * A two-ended serial line held in memory and driven by a virtual clock. write stamps each byte
 * with the time its last bit leaves and queues it. MemoryLine registers with VirtualTime as a
 * device whose next event is the earliest queued byte. When time reaches it, move carries due
 * bytes to the other end's input. The unit end signals new data at once; the computer end is
 * signalled from a UI handler in the event pump.
 */
#include "sim/memory_port.h"

#include <algorithm>

namespace velsetup::sim {

// A failure reason set by failOpenWith or vanish makes every open fail until it is cleared. The
// open notification fires only on a change from closed.
bool MemoryPortEnd::open() {
    if (!failOpen_.empty()) {
        error_ = failOpen_;
        return false;
    }
    error_.clear();
    lost_ = false;
    if (!open_) {
        open_ = true;
        notifyOpenClose(true);
    }
    return true;
}

void MemoryPortEnd::close() {
    if (open_) {
        open_ = false;
        in_.clear();
        out_.clear();
        notifyOpenClose(false);
    }
}

bool MemoryPortEnd::readByte(std::uint8_t& byte) {
    if (in_.empty()) {
        return false;
    }
    byte = in_.front();
    in_.pop_front();
    return true;
}

std::size_t MemoryPortEnd::read(std::uint8_t* buffer, std::size_t max) {
    const std::size_t n = std::min(max, in_.size());
    std::copy_n(in_.begin(), n, buffer);
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

Bytes MemoryPortEnd::peek(std::size_t max) {
    const std::size_t n = std::min(max, in_.size());
    return Bytes(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
}

// failOpen_ keeps the end from reopening until failOpenWith("") clears it.
void MemoryPortEnd::vanish(std::string reason) {
    lost_ = true;
    close();
    error_ = std::move(reason);
    failOpen_ = error_;
}

Bytes MemoryPortEnd::readAll() {
    Bytes all(in_.begin(), in_.end());
    in_.clear();
    return all;
}

void MemoryPortEnd::write(ByteView data) {
    if (!open_) {
        return;
    }
    // Ten bit times per byte in whole microseconds: at 115200, 10000000/115200 = 86 µs. A rate of
    // 0 or below counts as 1. Bytes start after the later of now and the end of the previous
    // write, so writes queue rather than overlap.
    const std::int64_t byteUs = 10'000'000 / std::max<std::int32_t>(baud_, 1);
    std::int64_t t = std::max(lineFreeUs_, line_.time().nowUs());
    for (std::uint8_t b : data) {
        t += byteUs;
        out_.emplace_back(t, b);
        written_.push_back(b);
    }
    writtenCount_ += data.size();
    // Trimming only when past twice the limit spreads the cost of erase. written_ then holds
    // between kWrittenKept and 2*kWrittenKept bytes.
    if (written_.size() > 2 * kWrittenKept) {
        written_.erase(written_.begin(),
                       written_.end() - static_cast<std::ptrdiff_t>(kWrittenKept));
    }
    lineFreeUs_ = t;
}

void MemoryPortEnd::deliver(std::uint8_t byte) {
    if (!open_) {
        return;
    }
    in_.push_back(byte);
    newData_ = true;
}

// One notification reports however many bytes have gathered.
void MemoryPortEnd::notifyIfNew() {
    if (newData_ && open_) {
        newData_ = false;
        notifyDataReceived(in_.size());
    }
}

MemoryLine::MemoryLine(VirtualTime& time)
    : time_(time), pc_(new MemoryPortEnd(*this, false)), unit_(new MemoryPortEnd(*this, true)) {
    pc_->setDeviceName("sim");
    unit_->setDeviceName("sim-unit");
    deviceId_ = time_.addDevice([this](std::int64_t nowUs) { move(nowUs); },
                                [this] { return nextArrivalUs(); });
    uiId_ = time_.addUiHandler([this] { pc_->notifyIfNew(); });
}

MemoryLine::~MemoryLine() {
    time_.removeDevice(deviceId_);
    time_.removeUiHandler(uiId_);
}

// Only bytes whose stamp has been reached move. A rate mismatch maps each byte through a fixed
// formula, so the same byte always garbles the same way.
void MemoryLine::transfer(MemoryPortEnd& from, MemoryPortEnd& to, std::int64_t nowUs) {
    const bool sameRate = from.baud_ == to.baud_;
    bool moved = false;
    while (!from.out_.empty() && from.out_.front().first <= nowUs) {
        const std::uint8_t b = from.out_.front().second;
        from.out_.pop_front();
        // A receiver at another rate samples the wrong bits: a deterministic garble.
        to.deliver(sameRate ? b : static_cast<std::uint8_t>((b * 7 + 0x35) ^ 0xA5));
        moved = true;
    }
    if (moved && to.immediate_) {
        to.notifyIfNew();
    }
}

std::int64_t MemoryLine::nextArrivalUs() const {
    std::int64_t next = VirtualTime::kNoEvent;
    for (const MemoryPortEnd* from : {pc_.get(), unit_.get()}) {
        if (!from->out_.empty()) {
            next = std::min(next, from->out_.front().first);
        }
    }
    return next;
}

void MemoryLine::move(std::int64_t nowUs) {
    transfer(*pc_, *unit_, nowUs);
    transfer(*unit_, *pc_, nowUs);
}

}  // namespace velsetup::sim
