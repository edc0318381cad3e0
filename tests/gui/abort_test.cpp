// The Abort toolbar button and the Escape key during a sequence: the exchange stops, the only
// dialog is the Abort's own notice, and no block frame reaches the unit afterwards.
#include <QKeyEvent>
#include <QTest>
#include <string>

#include "core/link/commands.h"
#include "core/link/constants.h"
#include "core/text/texts.h"
#include "main_window_fixture.h"

namespace velsetup::test {
namespace {

enum class AbortBy { Button, EscapeKey };

struct AbortCase {
    const char* name;
    AbortBy by;
    // The command the unit is busy with when the user stops, and how many of its frames it has
    // received by then.
    std::uint8_t group;
    std::uint8_t command;
    std::size_t framesBeforeAbort;
    // A fault the unit shows for that command (none: it answers well).
    std::optional<sim::UnitFault> fault;
};

std::string AbortNotice() {
    return Text("IDS_ABORTSETUP") + Constants().LineBreak + Text("IDS_POWERCYCLE");
}

class AbortTest : public MainWindowTest, public ::testing::WithParamInterface<AbortCase> {
  protected:
    std::size_t framesOf(std::uint8_t group, std::uint8_t command) const {
        std::size_t count = 0;
        for (const auto& frame : simulated->unit().receivedFrames()) {
            const bool grouped = group != 0;
            if (frame.size() > 2 && frame[0] == (grouped ? group : command) &&
                (!grouped || frame[2] == command)) {
                ++count;
            }
        }
        return count;
    }

    void stopWhenBusyWith(const AbortCase& c) {
        handler_ = time.addUiHandler([this, c] {
            if (stopped_ || framesOf(c.group, c.command) < c.framesBeforeAbort) {
                return;
            }
            stopped_ = true;
            framesAtAbort_ = simulated->unit().receivedFrames().size();
            if (c.by == AbortBy::Button) {
                click("Abort_Item");
            } else {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(
                    pages()->isVisible() ? static_cast<QWidget*>(pages()) : window.get(), &escape);
            }
        });
    }

    int handler_ = 0;
    bool stopped_ = false;
    std::size_t framesAtAbort_ = 0;
};

TEST_P(AbortTest, StopsTheReadWithOnlyTheAbortNotice) {
    const AbortCase& c = GetParam();
    open();
    if (c.fault) {
        simulated->unit().injectFault(
            c.group != 0 ? sim::CommandId{c.group, c.command} : sim::CommandId::Plain(c.command),
            *c.fault);
    }
    stopWhenBusyWith(c);
    click("TBItem6");
    tick();
    time.removeUiHandler(handler_);

    ASSERT_TRUE(stopped_);
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.messages.back().text;
    EXPECT_EQ(dialogs.messages[0], (RecordedMessage{MessageKind::Information, AbortNotice()}));
    EXPECT_EQ(UnitData().Connected, 0);
    EXPECT_FALSE(pages()->isVisible());
    // No block request after the Abort: the frames the unit got since are not memory reads.
    const auto& frames = simulated->unit().receivedFrames();
    for (std::size_t i = framesAtAbort_; i < frames.size(); ++i) {
        EXPECT_NE(frames[i][0], kZemoCommands.SettingsRead) << "frame " << i;
    }
    // The next Connect works again.
    if (c.fault) {
        simulated->unit().clearFaults();
    }
    click("TBItem6");
    tick();
    EXPECT_EQ(UnitData().Connected, 1);
}

const sim::UnitFault kCorrupt{sim::FaultKind::CorruptBytes, 10, 0};
const sim::UnitFault kBadChecksum{sim::FaultKind::WrongChecksum, 10, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, AbortTest,
    ::testing::Values(
        AbortCase{"ButtonDuringBlockReads", AbortBy::Button, 0, 0x04, 3, std::nullopt},
        AbortCase{"EscapeDuringBlockReads", AbortBy::EscapeKey, 0, 0x04, 3, std::nullopt},
        AbortCase{"ButtonDuringAWrongSerialReply", AbortBy::Button, 0x07, 0x06, 2, kCorrupt},
        AbortCase{"ButtonDuringABadSerialChecksum", AbortBy::Button, 0x07, 0x06, 2, kBadChecksum}),
    [](const ::testing::TestParamInfo<AbortCase>& info) { return info.param.name; });

TEST_F(MainWindowTest, AbortWithNothingRunningDoesNothing) {
    open();
    EXPECT_EQ(action("Abort_Item")->text(), QStringLiteral("Abort"));
    connectUnit();
    const std::size_t frames = simulated->unit().receivedFrames().size();
    click("Abort_Item");
    QTest::keyClick(pages(), Qt::Key_Escape);
    tick();
    EXPECT_EQ(simulated->unit().receivedFrames().size(), frames);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(window->Engine().Aborted());
}

}  // namespace
}  // namespace velsetup::test
