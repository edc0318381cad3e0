// The digital output test window against the simulated unit with scripted entries: the grid,
// red entries, a refused entry asked again, the save question and the results file, "Cancel".
#include "gui/production/test_digital_outputs_form.h"

#include <gtest/gtest.h>

#include "production_window_fixture.h"

namespace velsetup::test {
namespace {

class TestDigitalOutputsFormTest : public ProductionWindowTest {
  protected:
    // The ProductionPause on the main window is made before the form and held for as long as the
    // form exists.
    void openForm() {
        openConnected();
        pause = std::make_unique<ProductionPause>(*window);
        form = std::make_unique<TTestDigitalOutputsForm>(setup(), window.get());
        form->show();
    }
    // The form and then the pause are released before the base teardown, the reverse of their
    // creation, so neither outlives the main window they were made from.
    void TearDown() override {
        form.reset();
        pause.reset();
        ProductionWindowTest::TearDown();
    }
    // Scripts the six entries (nullopt: the input box is cancelled).
    void enter(std::vector<std::optional<std::string>> entries) {
        // Answers are taken in queue order, one per input prompt, so the list runs row by row from
        // 1 Hz to 10000 Hz; a refused entry takes one extra answer.
        for (auto& entry : entries) {
            dialogs.inputAnswers.push_back(std::move(entry));
        }
    }
    void start() { button(*form, "StartBtn")->click(); }
    // Column 1 is ACTUAL and row 0 holds the headings, so row 1 is the 1 Hz entry and row 2 the
    // 750 Hz entry.
    QString actual(int row) const { return form->Grid()->cellText(1, row); }
    bool red(int row) const { return form->Grid()->cellColour(1, row) == kFailedCellColour; }

    std::unique_ptr<ProductionPause> pause;
    std::unique_ptr<TTestDigitalOutputsForm> form;
};

TEST_F(TestDigitalOutputsFormTest, GridShowsTheSixFrequencies) {
    openForm();
    EXPECT_EQ(form->windowTitle(), "Test Digital Outputs");
    const ResultsGrid* grid = form->Grid();
    EXPECT_EQ(grid->columnCount(), 2);
    // One heading row over the six frequencies.
    EXPECT_EQ(grid->rowCount(), 7);
    EXPECT_EQ(grid->rowHeight(0), 30);
    EXPECT_EQ(grid->columnWidth(0), 80);
    const char* const kColumn0[] = {"IDEAL",  "1.0",    "750.0",  "1500.0",
                                    "2500.0", "7500.0", "10000.0"};
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(grid->cellText(0, row), kColumn0[row]);
    }
    EXPECT_EQ(grid->cellText(1, 0), "ACTUAL");
}

// name becomes the instance's test name; shown is the ACTUAL cell text after the entry and red
// whether that cell takes the failed colour.
struct EntryCase {
    const char* name;
    const char* entry;  // typed for 750 Hz
    const char* shown;
    bool red;
};

class EntryAt750Hz : public TestDigitalOutputsFormTest,
                     public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryAt750Hz, ShowsEntryRedWhenMoreThanTwoHertzOff) {
    openForm();
    enter({"1", GetParam().entry, "1500", "2500", "7500", "10000"});
    dialogs.yesNoAnswers.push_back(false);
    start();
    EXPECT_EQ(actual(2), GetParam().shown);
    EXPECT_EQ(red(2), GetParam().red);
    EXPECT_FALSE(red(1));
    EXPECT_EQ(dialogs.questions, (std::vector<std::string>{"Save to file?"}));
    EXPECT_TRUE(button(*form, "StartBtn")->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(resultsFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryAt750Hz,
    ::testing::Values(EntryCase{"TwoAboveAccepted", "752", "752.0", false},
                      EntryCase{"HalfMoreIsRed", "752.5", "752.5", true},
                      EntryCase{"TwoBelowAccepted", "748", "748.0", false},
                      EntryCase{"JustUnderTwoBelowIsRed", "747.9", "747.9", true}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// The refused "abc" brings a warning and the same prompt again, so six rows take seven prompts,
// and the next answer, 750, fills the 750 Hz row.
TEST_F(TestDigitalOutputsFormTest, NonNumberIsRefusedAndAskedAgain) {
    openForm();
    enter({"1", "abc", "750", "1500", "2500", "7500", "10000"});
    dialogs.yesNoAnswers.push_back(false);
    start();
    EXPECT_EQ(dialogs.messages,
              (std::vector<RecordedMessage>{
                  {MessageKind::Warning, "'abc' is not a valid floating point value"}}));
    EXPECT_EQ(dialogs.inputPrompts.size(), 7u);
    EXPECT_EQ(dialogs.inputPrompts[0], "Input frequency|Please enter value in Hz");
    EXPECT_EQ(actual(2), "750.0");
    EXPECT_FALSE(red(2));
}

// With Yes to the save question the file starts with its [INFO] section and ends with the
// frequency section, lines ending in CR LF.
TEST_F(TestDigitalOutputsFormTest, SavedEntriesAreTheFrequencySectionOfTheResultsFile) {
    openForm();
    enter({"0.5", "752", "1500", "2500", "7500", "10000"});
    dialogs.yesNoAnswers.push_back(true);
    start();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(form->Outcome(), DigitalTestOutcome::Saved);
    // The 1 Hz row shows the typed 0.5 as entered.
    EXPECT_EQ(actual(1), "0.5");
    const std::string text = FileText(resultsFile());
    EXPECT_EQ(text.find("[INFO]\r\n"), 0u);
    const std::string section =
        "[CALIBRATED FREQUENCIES]\r\nDate Tested:   09:05:07 13/12/2026\r\nIdeal,Actual\r\n"
        "1,0\r\n750,752\r\n1500,1500\r\n2500,2500\r\n7500,7500\r\n10000,10000\r\n";
    ASSERT_GE(text.size(), section.size());
    EXPECT_EQ(text.substr(text.size() - section.size()), section);
}

// Cancelling the second prompt stops the test at once: the 1 Hz row keeps its entry, the 750 Hz
// row stays empty, no save question is asked and Start is enabled again.
TEST_F(TestDigitalOutputsFormTest, CancelledEntryEndsTheTestWithoutQuestion) {
    openForm();
    enter({"1", std::nullopt});
    start();
    EXPECT_EQ(form->Outcome(), DigitalTestOutcome::Cancelled);
    EXPECT_EQ(actual(1), "1.0");
    EXPECT_EQ(actual(2), "");
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_TRUE(button(*form, "StartBtn")->isEnabled());
}

// Cancel hides the form without running the test.
TEST_F(TestDigitalOutputsFormTest, CancelClosesTheWindow) {
    openForm();
    ASSERT_TRUE(form->isVisible());
    button(*form, "CancelBtn")->click();
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace velsetup::test
