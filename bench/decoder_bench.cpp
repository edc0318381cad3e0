// The live decoder's throughput on one core: a stream as the unit sends it (GGA, VTG, ZDA and RMC
// sentences and a binary position record per burst), fed at once and through the port's
// data-received handler, which takes what is waiting in one call of the port.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>

#include "core/link/live_stream.h"
#include "core/link/steady_clock.h"
#include "sim/live_data.h"

namespace {

using velsetup::Bytes;

// About 1 MB of the unit's live stream, the unit moving between bursts.
const Bytes& Stream() {
    static const Bytes stream = [] {
        Bytes out;
        velsetup::sim::UnitMotion motion;
        for (int burst = 0; out.size() < (1u << 20); ++burst) {
            const auto fix = velsetup::sim::FixAt(motion, burst * 0.2);
            for (const auto& s :
                 {velsetup::sim::GgaSentence(fix), velsetup::sim::VtgSentence(fix),
                  velsetup::sim::ZdaSentence(fix), velsetup::sim::RmcSentence(fix)}) {
                out.insert(out.end(), s.begin(), s.end());
            }
            const Bytes record = velsetup::sim::BinaryRecord(fix);
            out.insert(out.end(), record.begin(), record.end());
        }
        return out;
    }();
    return stream;
}

// A port whose input queue holds a whole stream, as a serial port holds what arrived.
class QueuedPort : public velsetup::SerialPort {
  public:
    void load(const Bytes& bytes) {
        data_ = &bytes;
        at_ = 0;
    }
    void setDeviceName(const std::string&) override {}
    std::string deviceName() const override { return {}; }
    bool open() override { return true; }
    void close() override {}
    bool isOpen() const override { return true; }
    std::string errorText() const override { return {}; }
    void setBaudRate(std::int32_t) override {}
    std::int32_t baudRate() const override { return 921600; }
    std::size_t bytesWaitingIn() override { return data_->size() - at_; }
    std::size_t bytesWaitingOut() override { return 0; }
    bool readByte(std::uint8_t& byte) override {
        if (at_ >= data_->size()) {
            return false;
        }
        byte = (*data_)[at_++];
        return true;
    }
    std::size_t read(std::uint8_t* buffer, std::size_t max) override {
        const std::size_t n = std::min(max, data_->size() - at_);
        std::memcpy(buffer, data_->data() + at_, n);
        at_ += n;
        return n;
    }
    Bytes readAll() override { return {}; }
    void write(velsetup::ByteView) override {}
    void purgeInput() override { at_ = data_->size(); }
    void purgeOutput() override {}

  private:
    const Bytes* data_ = nullptr;
    std::size_t at_ = 0;
};

void DecoderFeed(benchmark::State& state) {
    const Bytes& stream = Stream();
    velsetup::SteadyClock clock;
    velsetup::LiveStreamDecoder decoder(clock, '.');
    for (auto _ : state) {
        decoder.Feed(stream);
        benchmark::DoNotOptimize(decoder.cells());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(DecoderFeed)->Unit(benchmark::kMillisecond);

void DecoderThroughPort(benchmark::State& state) {
    const Bytes& stream = Stream();
    velsetup::SteadyClock clock;
    velsetup::LiveStreamDecoder decoder(clock, '.');
    QueuedPort port;
    for (auto _ : state) {
        port.load(stream);
        decoder.ComRxChar(port);
        benchmark::DoNotOptimize(decoder.cells());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(DecoderThroughPort)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
