// TNumericalEdit: what typing does to the text, and what the three switches do to it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QTest>

#include "gui/widgets/decimal_separator.h"
#include "gui/widgets/numerical_edit.h"

namespace velsetup {
namespace {

// One row of the typing table: the control's starting text, where the caret or selection sits, the
// three switches, a single key, and the text the control must hold after that key.
struct TypingCase {
    const char* name;
    const char* text;
    int selectionStart;  // caret position when selectionLength is 0
    // Zero means no selection, so selectionStart is used as the caret position. Any positive value
    // selects that many characters starting at selectionStart.
    int selectionLength;
    bool hexadecimal;
    bool decimalSeparator;
    bool negative;
    char typed;
    const char* expected;
};

constexpr TypingCase kTypingCases[] = {
    {"letter x refused", "12", 2, 0, false, true, true, 'x', "12"},
    {"digit accepted", "12", 2, 0, false, true, true, '7', "127"},
    {"minus at the front", "12", 0, 0, false, true, true, '-', "-12"},
    {"minus elsewhere refused", "12", 1, 0, false, true, true, '-', "12"},
    {"second minus refused", "-12", 0, 0, false, true, true, '-', "-12"},
    {"minus replacing the selected sign", "-12", 0, 3, false, true, true, '-', "-"},
    {"minus refused when not allowed", "12", 0, 0, false, true, false, '-', "12"},
    {"separator refused when switched off", "12", 2, 0, false, false, true, '.', "12"},
    {"separator replacing the whole text", "1.5", 0, 3, false, true, true, '.', "."},
    {"second separator refused", "1.5", 3, 0, false, true, true, '.', "1.5"},
    // The selection covers the separator but does not start at the front: the rule compares
    // the separator's position with length minus start, so the key is refused.
    {"separator inside a selection not at the front", "12.5", 1, 3, false, true, true, '.', "12.5"},
    {"hex letter upper case", "$1", 2, 0, true, true, true, 'F', "$1F"},
    {"hex letter lower case kept", "$1", 2, 0, true, true, true, 'f', "$1f"},
    {"dollar accepted in hex", "1", 0, 0, true, true, true, '$', "$1"},
    {"second dollar refused", "$1", 2, 0, true, true, true, '$', "$1"},
    {"letter beyond F refused in hex", "$1", 2, 0, true, true, true, 'g', "$1"},
    {"hex letter refused in decimal", "1", 1, 0, false, true, true, 'F', "1"},
    {"dollar refused in decimal", "1", 0, 0, false, true, true, '$', "1"},
    {"blank refused", "1", 1, 0, false, true, true, ' ', "1"},
};

class NumericalEditTyping : public ::testing::TestWithParam<TypingCase> {
  protected:
    // Fixing the separator keeps the rows independent of the machine's locale.
    void SetUp() override { SetProgramDecimalSeparator('.'); }
    // '\0' hands the choice back to the locale. The German-locale test below shows this: after
    // '\0' under de_DE, ProgramDecimalSeparator() reads ','.
    void TearDown() override { SetProgramDecimalSeparator('\0'); }
};

TEST_P(NumericalEditTyping, TypedCharacterGivesText) {
    const TypingCase& c = GetParam();
    TNumericalEdit edit;
    // The switches are set before the text. Changing a switch rewrites the text (see
    // SwitchesRewriteTheText), so setting them afterwards would alter the row's starting text, for
    // example turning "12" into "$0000000C".
    edit.SetAllowHexadecimal(c.hexadecimal);
    edit.SetAllowDecimalSeparator(c.decimalSeparator);
    edit.SetAllowNegative(c.negative);
    edit.setText(QString::fromLatin1(c.text));
    if (c.selectionLength > 0) {
        edit.setSelection(c.selectionStart, c.selectionLength);
    } else {
        edit.setCursorPosition(c.selectionStart);
    }
    // keyClick sends a real key event, so it passes through the control's filtering. setText above
    // is not filtered.
    QTest::keyClick(&edit, c.typed);
    EXPECT_EQ(edit.text().toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Keys, NumericalEditTyping, ::testing::ValuesIn(kTypingCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST(NumericalEdit, NewControlReadsZeroWithDefaultSwitches) {
    // A new control is not empty: it reads "0". Tests that type from scratch clear it first.
    TNumericalEdit edit;
    EXPECT_EQ(edit.text(), QStringLiteral("0"));
    EXPECT_FALSE(edit.AllowHexadecimal());
    EXPECT_TRUE(edit.AllowDecimalSeparator());
    EXPECT_TRUE(edit.AllowNegative());
}

// The control asks for the program separator at each key rather than remembering it. With ',' in
// force, '.' is refused and ',' accepted, giving "1,". After switching back to '.', the comma
// already in the text no longer counts as a separator, so a '.' is allowed too.
TEST(NumericalEdit, SeparatorIsTheProgramsOneAtEachKey) {
    TNumericalEdit edit;
    edit.setText(QStringLiteral("1"));
    edit.setCursorPosition(1);
    SetProgramDecimalSeparator(',');
    QTest::keyClick(&edit, '.');
    QTest::keyClick(&edit, ',');
    EXPECT_EQ(edit.text(), QStringLiteral("1,"));
    SetProgramDecimalSeparator('.');
    QTest::keyClick(&edit, '.');  // the comma in the text is no separator any more
    EXPECT_EQ(edit.text(), QStringLiteral("1,."));
    // Restores the locale-driven default so later tests are unaffected.
    SetProgramDecimalSeparator('\0');
}

// Under a German locale (decimal comma) a typed "." is the decimal separator, shown as ",";
// it is never dropped, so a typed 12.5 can never become 125.
TEST(NumericalEdit, ATypedPointIsTheSeparatorUnderADecimalCommaLocale) {
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // '\0' lets the de_DE locale decide, so the separator becomes ','.
    SetProgramDecimalSeparator('\0');
    ASSERT_EQ(ProgramDecimalSeparator(), ',');
    struct Case {
        const char* typed;
        const char* shown;
    };
    // "1.2.3" gives "1,23": the first point becomes the comma, and the second point is refused as
    // a second separator. "7,5" shows that typing the comma itself also works.
    for (const Case& c : {Case{"250.5", "250,5"}, Case{"12.5", "12,5"}, Case{"1.2.3", "1,23"},
                          Case{"7,5", "7,5"}, Case{"-0.25", "-0,25"}}) {
        TNumericalEdit edit;
        // Clearing removes the new control's "0"; otherwise "250.5" would land after it.
        edit.clear();
        QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.shown)) << c.typed;
    }
    // Without a separator allowed, the point is still refused as the separator is.
    TNumericalEdit whole;
    whole.SetAllowDecimalSeparator(false);
    // With the separator switched off, the point is dropped as the comma would be, so "12.5" reads
    // "125".
    whole.clear();
    QTest::keyClicks(&whole, QStringLiteral("12.5"));
    EXPECT_EQ(whole.text(), QStringLiteral("125"));
    QLocale::setDefault(before);
}

// The switch is named as a Qt property string and set through setProperty. The table therefore
// also checks that the properties carry these names.
struct SwitchCase {
    const char* text;
    bool hexadecimalBefore;
    const char* property;
    bool value;
    const char* expected;
};

TEST(NumericalEdit, SwitchesRewriteTheText) {
    // Turning hex on writes eight upper-case hex digits after '$', with negatives in 32-bit two's
    // complement: -1 becomes $FFFFFFFF. Turning it off reads the text as hex with or without '$':
    // "255" is 2*256+5*16+5 = 597. Empty text, a non-hex digit or more than eight digits gives
    // "0". Turning the separator off cuts the fraction toward zero: -3.9 becomes -3.
    const SwitchCase cases[] = {
        {"12.5", false, "AllowDecimalSeparator", false, "12"},
        {"-3.9", false, "AllowDecimalSeparator", false, "-3"},
        {"abc", false, "AllowDecimalSeparator", false, "0"},
        {"255", false, "AllowHexadecimal", true, "$000000FF"},
        {"-1", false, "AllowHexadecimal", true, "$FFFFFFFF"},
        {"x", false, "AllowHexadecimal", true, "$00000000"},
        {"$1F", true, "AllowHexadecimal", false, "31"},
        {"1F", true, "AllowHexadecimal", false, "31"},
        {"255", true, "AllowHexadecimal", false, "597"},  // read as $255
        {"$FFFFFFFF", true, "AllowHexadecimal", false, "-1"},
        {"", true, "AllowHexadecimal", false, "0"},
        {"$12G", true, "AllowHexadecimal", false, "0"},
        {"$123456789", true, "AllowHexadecimal", false, "0"},
    };
    for (const auto& c : cases) {
        TNumericalEdit edit;
        // hexadecimalBefore is set before the text, so only the property change on the next line
        // can rewrite it.
        edit.SetAllowHexadecimal(c.hexadecimalBefore);
        edit.setText(QString::fromLatin1(c.text));
        edit.setProperty(c.property, c.value);
        EXPECT_EQ(edit.text().toStdString(), c.expected) << c.text << " " << c.property;
    }
}

TEST(NumericalEdit, SettingASwitchToItsValueKeepsTheText) {
    TNumericalEdit edit;
    edit.SetAllowHexadecimal(true);
    edit.setText(QStringLiteral("$000000FF"));
    // Setting hex on again, when it is already on, must leave the padded text exactly as it is.
    edit.SetAllowHexadecimal(true);
    EXPECT_EQ(edit.text(), QStringLiteral("$000000FF"));
    edit.setText(QStringLiteral("1.5"));
    // The separator switch is on by default, so this call changes nothing and "1.5" stays.
    edit.SetAllowDecimalSeparator(true);
    EXPECT_EQ(edit.text(), QStringLiteral("1.5"));
}

TEST(NumericalEdit, EditingKeysAndPastePassUnfiltered) {
    TNumericalEdit edit;
    edit.setText(QStringLiteral("123"));
    edit.setCursorPosition(3);
    // Backspace at the end of "123" leaves "12". Home then Delete removes the '1', leaving "2".
    // Editing keys bypass the character filter.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), QStringLiteral("2"));

    // A paste is not filtered: "x-y" goes in at position 1 whole, although typing 'x', or '-' away
    // from the front, would be refused.
    QApplication::clipboard()->setText(QStringLiteral("x-y"));
    edit.setCursorPosition(1);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("2x-y"));
}

}  // namespace
}  // namespace velsetup
