// Texts written for machines and logs use "." as the decimal separator whatever the user's
// locale: the progress and log lines of a sequence, and the simulated unit's NMEA sentences
// (where a "," would split a field).
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <iterator>

#include "core/link/live_stream.h"
#include "sequence_fixture.h"
#include "sim/live_data.h"

namespace velsetup::test {
namespace {

// Runs the test under a German locale (decimal comma) and restores the C locale afterwards.
class GermanLocale {
  public:
    GermanLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) {
                active_ = true;
                break;
            }
        }
    }
    ~GermanLocale() { std::setlocale(LC_ALL, "C"); }
    bool active() const { return active_; }

  private:
    bool active_ = false;
};

#define REQUIRE_GERMAN_LOCALE(locale)                                                        \
    if (!(locale).active()) {                                                                \
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/install-deps.sh)"; \
    }

class DecimalPointSequence : public SequenceTest {};

TEST_F(DecimalPointSequence, ReadProgressAndLogUseAPointUnderAGermanLocale) {
    GermanLocale locale;
    REQUIRE_GERMAN_LOCALE(locale);
    TempFolder logs;
    run(SequenceKind::ReadSettings, logs.path);
    ASSERT_FALSE(host.sequenceFailed);
    const auto& history = ui.activityHistory;
    EXPECT_NE(std::find(history.begin(), history.end(), "Reading EEPROM 12.50%"), history.end());
    std::ifstream in(logs.path / "ReadSettings.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("\r\nReading EEPROM 12.50%\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("12,50"), std::string::npos) << log;
}

TEST(SimulatedUnitSentences, NumbersUseAPointUnderAGermanLocale) {
    GermanLocale locale;
    REQUIRE_GERMAN_LOCALE(locale);
    sim::UnitFix fix;
    fix.speedKmh = 54.0;
    fix.headingDeg = 90.0;
    fix.heightM = 545.4;
    EXPECT_EQ(sim::VtgSentence(fix), sim::NmeaSentence("GPVTG,90.0,T,,M,29.16,N,54.00,K,A"));
    const std::string rmc = sim::RmcSentence(fix);
    EXPECT_NE(rmc.find(",29.16,90.0,"), std::string::npos) << rmc;
    EXPECT_NE(sim::GgaSentence(fix).find(",545.4,M,"), std::string::npos);

    // The tool shows the speed the unit sent: "29.16", not "29" cut at a comma.
    sim::VirtualTime time;
    LiveStreamDecoder decoder(time, ',');
    const std::string vtg = sim::VtgSentence(fix);
    decoder.Feed(ByteView(reinterpret_cast<const std::uint8_t*>(vtg.data()), vtg.size()));
    EXPECT_EQ(decoder.cell(LiveCell::Speed), "29.16");
}

}  // namespace
}  // namespace velsetup::test
