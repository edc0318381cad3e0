// The CAN bit-timing calculator window: its rows, marks, highlight, sorting and the choice.
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <string>
#include <vector>

#include "core/ui/recording_ui.h"
#include "gui/tools/can_baud_rate_calc.h"
#include "gui/widgets/decimal_separator.h"

namespace velsetup {
namespace {

// The fixture forces '.' as the decimal separator so text like "125.000" compares exactly. It
// opens the calculator on the pair 0x3A/0xD7, which it shows as 125.000 with the clock edit at
// 48.00.
class CanCalcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before show() so the edits are filled with '.' as separator. TearDown restores '\0'.
        SetProgramDecimalSeparator('.');
        calc.setPair(0x3A, 0xD7);
        calc.show();
    }
    void TearDown() override { SetProgramDecimalSeparator('\0'); }

    QLineEdit* edit(const char* name) { return calc.findChild<QLineEdit*>(name); }
    QTableWidget* grid() { return calc.findChild<QTableWidget*>("Grid"); }
    // Fills both inputs, then triggers the Calc action. Each run replaces the grid's rows.
    void calculate(const char* rate, const char* tolerance) {
        edit("freq_edit")->setText(QString::fromLatin1(rate));
        edit("Tolerance_edit")->setText(QString::fromLatin1(tolerance));
        calc.findChild<QAction*>("Calc_Button")->trigger();
    }
    // Collects the texts of every column in a row. In these tests the columns are two $-prefixed
    // hex bytes, a small integer, the rate with three decimals and a percentage.
    std::vector<std::string> row(int r) {
        std::vector<std::string> cells;
        for (int c = 0; c < grid()->columnCount(); ++c) {
            cells.push_back(grid()->item(r, c)->text().toStdString());
        }
        return cells;
    }
    QColor base(const char* name) { return edit(name)->palette().color(QPalette::Base); }
    // Gives viewport coordinates, which is where QTest mouse events must be sent for a table cell.
    QPoint cellCentre(int r, int c) { return grid()->visualItemRect(grid()->item(r, c)).center(); }

    RecordingUi ui;
    // RecordingUi collects every message box the calculator raises in ui.messages, in place of
    // showing it.
    TCANBaudRateCalc calc{ui};
};

TEST_F(CanCalcTest, OpensShowingTheRateOfThePair) {
    EXPECT_EQ(edit("freq_edit")->text(), QStringLiteral("125.000"));
    EXPECT_EQ(edit("Clock_Edit")->text(), QStringLiteral("48.00"));
    EXPECT_EQ(grid()->rowCount(), 0);
}

TEST_F(CanCalcTest, ExactRateGivesEveryPairInOrder) {
    calculate("500", "0");
    // With tolerance 0 only exact pairs appear: four rows, ordered by the third column from 1 to 4
    // with the percentage rising.
    ASSERT_EQ(grid()->rowCount(), 4);
    using Row = std::vector<std::string>;
    EXPECT_EQ(row(0), (Row{"$67", "$05", "1", "500.000", "56.25%"}));
    EXPECT_EQ(row(1), (Row{"$58", "$45", "2", "500.000", "62.50%"}));
    EXPECT_EQ(row(2), (Row{"$49", "$85", "3", "500.000", "68.75%"}));
    EXPECT_EQ(row(3), (Row{"$3A", "$C5", "4", "500.000", "75.00%"}));
    EXPECT_TRUE(calc.findChild<QLabel*>("Select_Label")->isVisible());
    EXPECT_EQ(grid()->item(0, 0)->background().color(), QColor(Qt::white));
}

TEST_F(CanCalcTest, UnreachableRateMarksTheFrequencyOrange) {
    calculate("333", "0");
    EXPECT_EQ(grid()->rowCount(), 0);
    // Well-formed input with no matching pair gives no rows. The frequency edit is marked
    // kNoResult and the select label is hidden.
    EXPECT_EQ(base("freq_edit"), QColor(TCANBaudRateCalc::kNoResult));
    EXPECT_FALSE(calc.findChild<QLabel*>("Select_Label")->isVisible());
}

TEST_F(CanCalcTest, InputThatIsNotANumberIsMarkedRedAndClearedWhenFixed) {
    calculate("abc", "0");
    EXPECT_EQ(grid()->rowCount(), 0);
    EXPECT_EQ(base("freq_edit"), QColor(TCANBaudRateCalc::kNotANumber));
    // The red marks are kept per field. Fixing the frequency clears its mark even while the
    // tolerance is still bad.
    calculate("500", "x");
    EXPECT_EQ(base("Tolerance_edit"), QColor(TCANBaudRateCalc::kNotANumber));
    EXPECT_NE(base("freq_edit"), QColor(TCANBaudRateCalc::kNotANumber));
    calculate("500", "0");
    EXPECT_EQ(grid()->rowCount(), 4);
    EXPECT_NE(base("Tolerance_edit"), QColor(TCANBaudRateCalc::kNotANumber));
}

TEST_F(CanCalcTest, DoubleClickChoosesTheRow) {
    calculate("500", "0");
    // A double click is a click followed by QTest's second press and double-click event.
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(3, 1));
    QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(3, 1));
    // A double click takes both bytes from row 3, shows "Baud Rate set", accepts the dialog and
    // hides it.
    EXPECT_EQ(calc.Btr0(), 0x3A);
    EXPECT_EQ(calc.Btr1(), 0xC5);
    EXPECT_EQ(ui.messages,
              (std::vector<RecordedMessage>{{MessageKind::Information, "Baud Rate set"}}));
    EXPECT_EQ(calc.result(), QDialog::Accepted);
    EXPECT_FALSE(calc.isVisible());
}

TEST_F(CanCalcTest, EnterChoosesOnlyAHighlightedRow) {
    calculate("1000", "0");
    ASSERT_EQ(grid()->rowCount(), 4);
    // With nothing highlighted, Enter chooses nothing: no message and the pair is unchanged.
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(calc.Btr1(), 0xD7);

    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(3, 2));
    ASSERT_EQ(calc.HighlightedRow(), 3);
    // A single click highlights all five cells of the clicked row and no cell of the others.
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(grid()->item(3, c)->background().color(), QColor(TCANBaudRateCalc::kHighlight));
        EXPECT_NE(grid()->item(0, c)->background().color(), QColor(TCANBaudRateCalc::kHighlight));
    }
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_EQ(calc.Btr0(), 0x3A);
    // Enter takes the highlighted row, so at 1000 row 3 gives 0x3A/0xC2.
    EXPECT_EQ(calc.Btr1(), 0xC2);
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Baud Rate set"});
}

TEST_F(CanCalcTest, HeaderClickSortsAndTheHighlightFollowsItsRow) {
    calculate("500", "1.1");
    // Tolerance 1.1 admits two more rows. Unsorted, row 0 has rate 505.263 and first column $79.
    ASSERT_EQ(grid()->rowCount(), 6);
    EXPECT_EQ(row(0)[3], "505.263");
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(0, 0));
    ASSERT_EQ(calc.HighlightedRow(), 0);

    auto* header = grid()->horizontalHeader();
    // The point lies 10 px inside the left edge of column 3's heading, at half the header height.
    const QPoint rateHeading(header->sectionViewportPosition(3) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, rateHeading);
    EXPECT_EQ(row(0)[3], "500.000");
    EXPECT_EQ(row(5)[3], "505.263");
    // After the ascending sort the 505.263 rows move to the end, and the highlight moves with the
    // $79 row rather than staying on index 0.
    ASSERT_GE(calc.HighlightedRow(), 4);
    EXPECT_EQ(row(calc.HighlightedRow())[0], "$79");
}

TEST_F(CanCalcTest, AHeadingClickSortsWithoutHighlightingARow) {
    calculate("500", "1.1");
    ASSERT_EQ(grid()->rowCount(), 6);
    auto* header = grid()->horizontalHeader();
    const QPoint rateHeading(header->sectionViewportPosition(3) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, rateHeading);
    EXPECT_EQ(row(0)[3], "500.000");
    // A heading click only sorts: HighlightedRow stays -1 and no row takes kHighlight.
    EXPECT_EQ(calc.HighlightedRow(), -1);
    for (int c = 0; c < grid()->columnCount(); ++c) {
        EXPECT_NE(grid()->item(0, c)->background().color(), QColor(TCANBaudRateCalc::kHighlight));
    }
    // Enter chooses nothing nobody picked.
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(calc.Btr0(), 0x3A);
    EXPECT_EQ(calc.Btr1(), 0xD7);
}

TEST_F(CanCalcTest, ClosingWithoutChoosingKeepsThePair) {
    calculate("500", "0");
    // Close drops the calculated rows without choosing. Both bytes and BitRateText keep their
    // opening values.
    calc.findChild<QAction*>("Close_Button")->trigger();
    EXPECT_EQ(calc.Btr0(), 0x3A);
    EXPECT_EQ(calc.Btr1(), 0xD7);
    EXPECT_EQ(calc.BitRateText(), "125.000");
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CanCalcTest, ChoosingTheSamplesClearsTheResults) {
    calculate("500", "0");
    ASSERT_EQ(grid()->rowCount(), 4);
    auto buttons = calc.findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // Switching the samples choice empties the grid, because results computed for the other choice
    // no longer apply.
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(grid()->rowCount(), 0);
}

}  // namespace
}  // namespace velsetup
