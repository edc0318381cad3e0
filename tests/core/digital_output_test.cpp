// The digital output frequency test against the simulated unit: the six frequencies, the
// operator's entries with their red cells, the save question and the frequency section.
#include <gtest/gtest.h>

#include "core/calibration/digital_output_test.h"
#include "production_fixture.h"
#include "sim/simulated_counter_line.h"

namespace velsetup::test {
namespace {

using sim::CommandId;
using sim::FaultKind;

// The events record the row index each time an entry is taken, and the unit's digital output
// frequency at that moment. They also record each value passed to startEnabled.
class DigitalOutputTestTest : public ProductionTest {
  protected:
    DigitalOutputTestEvents makeEvents() {
        DigitalOutputTestEvents e;
        e.frequencyEntered = [this](int k) {
            rows.push_back(k);
            hzWhenAsked.push_back(unit->digitalOutputHz());
        };
        e.startEnabled = [this](bool b) { start.push_back(b); };
        return e;
    }
    // Queues answers for the input prompts in order. A nullopt answers a prompt with a cancel.
    void enter(std::vector<std::optional<std::string>> entries) {
        for (auto& e : entries) {
            ui.inputAnswers.push_back(std::move(e));
        }
    }

    std::vector<int> rows;
    std::vector<float> hzWhenAsked;
    std::vector<bool> start;
    // events is declared before test, so it is built first, and test is constructed with the
    // filled-in events.
    DigitalOutputTestEvents events = makeEvents();
    DigitalOutputTest test{engine, results, events};
};

// The unit is at 1, 750 and so on before each prompt, and ends in mode 3. Cells turn red beyond 2
// Hz: 0.5 at 1 stays plain, 2502.5 at 2500 is red. Cells show one decimal. The file writes whole
// numbers, so 0.5 appears as 0 and 2502.5 as 2502. Start is first disabled, then enabled again.
TEST_F(DigitalOutputTestTest, SixFrequenciesRedCellsAndTheSavedSection) {
    enter({"0.5", "752", "1500", "2502.5", "7500", "10000"});
    ui.yesNoAnswers.push_back(true);
    EXPECT_EQ(test.Start(), DigitalTestOutcome::Saved);
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(hzWhenAsked, (std::vector<float>{1, 750, 1500, 2500, 7500, 10000}));
    EXPECT_EQ(unit->mode(), 3);
    EXPECT_FALSE(test.red(0));  // 0.5 at 1 Hz: within 2 Hz
    EXPECT_FALSE(test.red(1));  // 752 at 750 Hz
    EXPECT_TRUE(test.red(3));   // 2502.5 at 2500 Hz
    EXPECT_EQ(test.cellText(1), "752.0");
    EXPECT_EQ(FrequencyText(750), "750.0");
    EXPECT_EQ(ui.questions, (std::vector<std::string>{"Save to file?"}));
    EXPECT_EQ(ui.inputPrompts.front(), "Input frequency|Please enter value in Hz");
    EXPECT_EQ(start, (std::vector<bool>{false, true}));
    EXPECT_EQ(FileText(resultsFile()),
              InformationSection(data) +
                  "[CALIBRATED FREQUENCIES]\r\nDate Tested:   09:05:07 13/12/2026\r\n"
                  "Ideal,Actual\r\n1,0\r\n750,752\r\n1500,1500\r\n2500,2502\r\n7500,7500\r\n"
                  "10000,10000\r\n");
}

// Both sides of every test frequency, at the edge (passes) and a tenth of a hertz past it.
TEST(FrequencyLimitTest, BothSidesOfEveryFrequencyAtAndPastTheEdge) {
    // The limit is inclusive: exactly 2 Hz off passes on either side, and 2.1 Hz off fails. 750
    // against 752.5 fails as well.
    for (const double f : kTestFrequencies) {
        EXPECT_TRUE(FrequencyPasses(f, f - 2)) << f;
        EXPECT_TRUE(FrequencyPasses(f, f + 2)) << f;
        EXPECT_FALSE(FrequencyPasses(f, f - 2.1)) << f;
        EXPECT_FALSE(FrequencyPasses(f, f + 2.1)) << f;
    }
    EXPECT_FALSE(FrequencyPasses(750, 752.5));
}

// The same edges through the test: entries at the edge stay plain, entries past it turn red.
TEST_F(DigitalOutputTestTest, EntriesAtAndPastTheEdgeOnBothSides) {
    // The entries are 3 (+2), 747.9 (-2.1), 1498 (-2), 2502.1 (+2.1), 7502 (+2) and 9997.9 (-2.1),
    // which gives a plain, red alternation.
    enter({"3", "747.9", "1498", "2502.1", "7502", "9997.9"});
    EXPECT_EQ(test.Start(), DigitalTestOutcome::NotSaved);
    const std::vector<bool> red = {test.red(0), test.red(1), test.red(2),
                                   test.red(3), test.red(4), test.red(5)};
    EXPECT_EQ(red, (std::vector<bool>{false, true, false, true, false, true}));
    EXPECT_FALSE(test.allPassed());
}

// The user stops the exchange with the unit (the link's Abort command, as Ctrl-C does on the
// command line): the test ends as cancelled, with no failure message, no question, no file.
TEST_F(DigitalOutputTestTest, AStoppedTestIsCancelledNotFailed) {
    // frequencySet fires once the unit has been set to row k. Stopping the link at row 2 ends the
    // run mid-test.
    events.frequencySet = [this](int k) {
        if (k == 2) {
            engine.Close_BtnClick();
        }
    };
    // A new test object is needed because events were copied into test when it was built, and this
    // handler is added afterwards.
    DigitalOutputTest stopped{engine, results, events};
    enter({"1", "750", "1500", "2500", "7500", "10000"});
    ui.yesNoAnswers.push_back(true);
    EXPECT_EQ(stopped.Start(), DigitalTestOutcome::Cancelled);
    for (const auto& m : ui.messages) {
        EXPECT_NE(m.kind, MessageKind::Error) << m.text;
    }
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_FALSE(std::filesystem::exists(resultsFile()));
    // Start is enabled again even after a cancel.
    EXPECT_EQ(start.back(), true);
}

// The handler stops the link the first time received(0x20, 0x07) holds while the engine is not
// already aborted. It is removed afterwards so later steps run without it. No entry is ever asked
// for.
TEST_F(DigitalOutputTestTest, AStopWhileEnteringTestModeIsCancelledNotFailed) {
    const int handler = time.addUiHandler([this] {
        if (!engine.Aborted() && received(0x20, 0x07)) {
            engine.Close_BtnClick();
        }
    });
    EXPECT_EQ(test.Start(), DigitalTestOutcome::Cancelled);
    time.removeUiHandler(handler);
    for (const auto& m : ui.messages) {
        EXPECT_NE(m.kind, MessageKind::Error) << m.text;
    }
    EXPECT_TRUE(ui.inputPrompts.empty());
}

// An Abort that stopped earlier work (a setup sequence) is not a Stop of this test.
TEST_F(DigitalOutputTestTest, AnAbortOfEarlierWorkDoesNotCancelTheTest) {
    // The abort happens before Start. Start must not count it as a stop of its own run, so the
    // test runs through and passes with no message.
    engine.Close_BtnClick();
    ui.messages.clear();
    enter({"1", "750", "1500", "2500", "7500", "10000"});
    EXPECT_EQ(test.Start(), DigitalTestOutcome::NotSaved);
    EXPECT_TRUE(test.allPassed());
    EXPECT_TRUE(ui.messages.empty()) << Shown(ui);
}

// "abc" brings an error text and the same frequency is asked again, making seven prompts for six
// rows. The answer false to the save question leaves no file.
TEST_F(DigitalOutputTestTest, ANonNumberIsAskedAgain) {
    enter({"abc", "1", "750", "1500", "2500", "7500", "10000"});
    ui.yesNoAnswers.push_back(false);
    EXPECT_EQ(test.Start(), DigitalTestOutcome::NotSaved);
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"'abc' is not a valid floating point value"}));
    EXPECT_EQ(ui.inputPrompts.size(), 7u);
    EXPECT_EQ(test.entered()[0], 1.0);
    EXPECT_FALSE(std::filesystem::exists(resultsFile()));
}

// Cancelling the third prompt ends the test after rows 0 and 1, without the save question and
// without a file.
TEST_F(DigitalOutputTestTest, CancelledEntryEndsWithoutTheQuestion) {
    enter({"1", "750", std::nullopt});
    EXPECT_EQ(test.Start(), DigitalTestOutcome::Cancelled);
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_EQ(rows, (std::vector<int>{0, 1}));
    EXPECT_EQ(start.back(), true);
    EXPECT_FALSE(std::filesystem::exists(resultsFile()));
}

// The unit refuses the test-mode command. No frequency is asked for, and Start is enabled again.
TEST_F(DigitalOutputTestTest, RefusedTestModeEndsTheTest) {
    unit->injectFault(CommandId::Test(0x07), {FaultKind::Refusal, 1, 0});
    EXPECT_EQ(test.Start(), DigitalTestOutcome::TestModeFailed);
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"Failed to enter test mode"}));
    EXPECT_TRUE(ui.inputPrompts.empty());
    EXPECT_EQ(start.back(), true);
}

// An empty device name means there is no port. The user is first told to choose one, then shown
// the failure.
TEST_F(DigitalOutputTestTest, WithoutAUnitPortItAsksForOneAndFails) {
    line.pc().setDeviceName("");
    EXPECT_EQ(test.Start(), DigitalTestOutcome::TestModeFailed);
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{{MessageKind::Information, "Please select a COM Port"},
                                            {MessageKind::Error, "Failed to enter test mode"}}));
}

// The first run enters 751 at 750 Hz. In the second run the fault is injected after row 0 is
// entered, so the unit refuses 750 Hz. Row 1 is skipped, reported through frequencyRefused and
// left without an entry or cell text, and the run fails as a whole.
TEST_F(DigitalOutputTestTest, AFrequencyTheUnitRefusesIsSkippedAndKeepsThePreviousEntry) {
    enter({"1", "751", "1500", "2500", "7500", "10000"});
    ui.yesNoAnswers.push_back(false);
    ASSERT_EQ(test.Start(), DigitalTestOutcome::NotSaved);
    // The second run: the unit refuses 750 Hz, asked right after the 1 Hz entry.
    rows.clear();
    events.frequencyEntered = [this](int k) {
        rows.push_back(k);
        if (k == 0) {
            unit->injectFault(CommandId::Test(0x02), {FaultKind::Refusal, 1, 0});
        }
    };
    std::vector<int> refused;
    events.frequencyRefused = [&](int k) { refused.push_back(k); };
    DigitalOutputTest again{engine, results, events};
    enter({"1", "1501", "2500", "7500", "10000"});
    ui.yesNoAnswers.push_back(true);
    EXPECT_EQ(again.Start(), DigitalTestOutcome::Saved);
    EXPECT_EQ(rows, (std::vector<int>{0, 2, 3, 4, 5}));
    EXPECT_EQ(refused, (std::vector<int>{1}));
    EXPECT_FALSE(again.hasEntry(1));
    EXPECT_EQ(again.cellText(1), "");
    EXPECT_FALSE(again.allPassed());
    // A new test object starts from 0 for the refused frequency, as the window's first run.
    EXPECT_NE(FileText(resultsFile()).find("\r\n750,0\r\n1500,1501\r\n"), std::string::npos);
}

// With a frequency counter nothing is asked: the counter reads each frequency the unit sets.
class CounterDigitalTest : public DigitalOutputTestTest {
  protected:
    // The counter's port is opened, and the counter is handed to the test before any Start.
    CounterDigitalTest() {
        EXPECT_TRUE(counterLine.port().open());
        test.setCounter(&counter);
    }

    // The simulated counter replies with whatever frequency the unit is outputting at the time, so
    // each reading equals the set value.
    sim::SimulatedCounterLine counterLine{
        time, [this] { return static_cast<double>(unit->digitalOutputHz()); }};
    SerialFrequencyCounter counter{counterLine.port(), time, time};
};

// Six MEAS:FREQ? queries replace the six prompts, and every reading matches exactly, so all rows
// pass.
TEST_F(CounterDigitalTest, TheCounterReadsEveryFrequencyInsteadOfTheOperator) {
    ui.yesNoAnswers.push_back(true);
    EXPECT_EQ(test.Start(), DigitalTestOutcome::Saved);
    EXPECT_TRUE(ui.inputPrompts.empty());
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(counterLine.counter().commands(), std::vector<std::string>(6, "MEAS:FREQ?\n"));
    EXPECT_TRUE(test.allPassed());
    EXPECT_EQ(test.counterError(), "");
    EXPECT_NE(FileText(resultsFile())
                  .find("Ideal,Actual\r\n1,1\r\n750,750\r\n1500,1500\r\n2500,2500\r\n"
                        "7500,7500\r\n10000,10000\r\n"),
              std::string::npos);
}

// The same test object is started once for each fault. Each run sets 1 Hz, fails to read it and
// stops before 750 Hz. The error is shown alone, no entry is made up, and neither the question nor
// the file appears.
TEST_F(CounterDigitalTest, AReadingTheCounterCannotGiveEndsTheTestWithItsError) {
    struct Case {
        sim::CounterFaultKind fault;
        const char* error;
    };
    const Case cases[] = {
        {sim::CounterFaultKind::Garbage,
         "frequency counter Simulated counter: the reply \"#?!x\" is not a frequency"},
        {sim::CounterFaultKind::Silent,
         "frequency counter Simulated counter: no reply to MEAS:FREQ? within 5 s"},
    };
    for (const Case& c : cases) {
        ui.messages.clear();
        rows.clear();
        counterLine.counter().setFault(c.fault);
        ui.yesNoAnswers.push_back(true);
        EXPECT_EQ(test.Start(), DigitalTestOutcome::CounterFailed);
        EXPECT_EQ(ui.messages, (std::vector<RecordedMessage>{{MessageKind::Error, c.error}}));
        EXPECT_EQ(test.counterError(), c.error);
        EXPECT_TRUE(rows.empty()) << "no reading is made up";
        EXPECT_TRUE(test.frequencySet(0));
        EXPECT_FALSE(test.hasEntry(0));
        EXPECT_FALSE(test.frequencySet(1)) << "the test ends at the first reading it lacks";
        EXPECT_TRUE(ui.questions.empty());
        EXPECT_FALSE(std::filesystem::exists(resultsFile()));
        EXPECT_EQ(start.back(), true);
    }
}

}  // namespace
}  // namespace velsetup::test
