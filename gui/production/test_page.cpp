// The test tab's controls and handlers.
#include "gui/production/test_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <charconv>

#include "core/link/commands.h"
#include "core/text/texts.h"
#include "gui/pages/page_widgets.h"
#include "gui/widgets/numerical_edit.h"

namespace velsetup {

namespace {

// Looks a caption up by its text id.
QString Caption(const char* id) {
    return QString::fromStdString(Text(id));
}

// The button is given its id both as caption key and as object name; eventFilter later finds the
// "Set" buttons by that name. The tag property is stored on the button.
QPushButton* MakeButton(const char* name, int tag, QWidget* parent) {
    auto* button = new QPushButton(Caption(name), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("tag", tag);
    return button;
}

// The input edits of the tab; nothing fills them.
constexpr const char* kInputEdits[] = {
    "diagGyro",         "diagTemperature",     "diagGyroRaw", "diagTemperatureRaw",
    "diagGyroSmoothed", "diagGyroRawSmoothed", "diagXAccel",  "diagYAccel",
    "diagZAccel",       "diagDigitalIn"};

// A whole number as the smooth level takes it: an optional sign and decimal digits, or "$" and
// hexadecimal digits, with blanks around allowed.
bool ReadInteger(std::string text, int& value) {
    // Only spaces are trimmed; an all-space or empty text is refused.
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    if (first == std::string::npos) {
        return false;
    }
    text = text.substr(first, last - first + 1);
    int base = 10;
    std::size_t start = 0;
    bool negative = false;
    // A sign comes before "$", so "-$1F" reads as -31, while "$-1F" is refused.
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        start = 1;
    }
    if (start < text.size() && text[start] == '$') {
        base = 16;
        ++start;
    }
    long long magnitude = 0;
    const char* begin = text.data() + start;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(begin, end, magnitude, base);
    // Refused: no digits after the sign or "$", a character that is not a digit of the base, or a
    // magnitude above 2147483648, which is kept so that -2147483648 can pass.
    if (begin == end || error != std::errc{} || ptr != end || magnitude > 2147483648LL) {
        return false;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    // "2147483648" passes the magnitude test but is refused here, while "-2147483648" is accepted.
    if (signedValue > 2147483647LL) {
        return false;
    }
    value = static_cast<int>(signedValue);
    return true;
}

}  // namespace

// The page object is parented to the tab, and the model, request, comms and UI objects are taken
// by reference, so all of them must outlive it.
TestPage::TestPage(Setup setup)
    : QObject(setup.page),
      model_(*setup.model),
      dataToSend_(*setup.dataToSend),
      comms_(*setup.comms),
      ui_(*setup.ui),
      queued_(std::move(setup.queued)),
      coldStart_(std::move(setup.coldStart)) {
    // build must come first: ModelChanged uses the widgets it creates.
    build(setup.page);
    ModelChanged();
}

void TestPage::build(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(6, 6, 6, 6);

    // Outputs.
    auto* outputs = new QGridLayout;
    // Each output row is a caption, a numeric edit starting at "0" and a Set button whose tag
    // picks the output (0 analogue, 1 digital).
    auto addOutput = [&](int row, const char* label, const char* editName, const char* setName,
                         int tag, QLineEdit*& edit, QPushButton*& set) {
        auto* caption = new QLabel(Caption(label), page);
        caption->setObjectName(QString::fromLatin1(label));
        edit = MakeNumericalEdit(editName, {true, false}, page);
        edit->setText(QStringLiteral("0"));
        // Lets eventFilter turn Enter in the edit into a click on its Set button.
        edit->installEventFilter(this);
        set = MakeButton(setName, tag, page);
        connect(set, &QPushButton::clicked, this, [this, tag] { SetOPValue(tag); });
        outputs->addWidget(caption, row, 0);
        outputs->addWidget(edit, row, 1);
        outputs->addWidget(set, row, 2);
    };
    addOutput(0, "diagAnalogueOutLabel", "diagAnalogueOut", "diagAnalogueOutSet", 0,
              diagAnalogueOut_, diagAnalogueOutSet_);
    addOutput(1, "diagDigitalOutLabel", "diagDigitalOut", "diagDigitalOutSet", 1, diagDigitalOut_,
              diagDigitalOutSet_);
    layout->addLayout(outputs);

    // Self-tests, mode and the input selection.
    auto* tests = new QHBoxLayout;
    // tag is copied into t for the lambda, because a structured binding cannot be captured by a
    // lambda before C++20.
    for (const auto& [name, tag] : {std::pair{"TestCAN", 0}, std::pair{"TestEEPROM", 1}}) {
        QPushButton* button = MakeButton(name, tag, page);
        const int t = tag;
        connect(button, &QPushButton::clicked, this, [this, t] { TestCANClick(t); });
        tests->addWidget(button);
    }
    auto* modeLabel = new QLabel(Caption("ModeLabel"), page);
    modeLabel->setObjectName(QStringLiteral("ModeLabel"));
    Mode_ComboBox_ = new QComboBox(page);
    Mode_ComboBox_->setObjectName(QStringLiteral("Mode_ComboBox"));
    // Each item carries the mode code as data; the texts are filled by RetranslateModes, which
    // relies on the items being in the same order as kUnitModes.
    for (const UnitModeItem& mode : kUnitModes) {
        Mode_ComboBox_->addItem(QString(), mode.code);
    }
    RetranslateModes();
    // No item is selected at first, so the placeholder text shows until the unit's mode is known.
    Mode_ComboBox_->setCurrentIndex(-1);
    connect(Mode_ComboBox_, &QComboBox::activated, this, [this] { Mode_ComboBoxChange(); });
    tests->addWidget(modeLabel);
    tests->addWidget(Mode_ComboBox_);
    layout->addLayout(tests);

    TestInput_CheckBox_ = new QCheckBox(Caption("TestInput_CheckBox"), page);
    TestInput_CheckBox_->setObjectName(QStringLiteral("TestInput_CheckBox"));
    TestInput_CheckBox_->setEnabled(false);  // the inputs are reported in test mode only
    connect(TestInput_CheckBox_, &QCheckBox::clicked, this, [this] { TestInput_CheckBoxClick(); });
    layout->addWidget(TestInput_CheckBox_);

    auto* inputs = new QGroupBox(Caption("InputsGroup"), page);
    inputs->setObjectName(QStringLiteral("InputsGroup"));
    auto* inputGrid = new QGridLayout(inputs);
    int row = 0;
    // The ten read-only edits are laid out two pairs per grid row: e.g. the third edit (row 2)
    // goes to grid row 1, columns 0 and 1.
    for (const char* name : kInputEdits) {
        const std::string label = std::string(name) + "Label";
        auto* caption = new QLabel(QString::fromStdString(Text(label)), inputs);
        auto* edit = new QLineEdit(inputs);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setReadOnly(true);
        inputGrid->addWidget(caption, row / 2, (row % 2) * 2);
        inputGrid->addWidget(edit, row / 2, (row % 2) * 2 + 1);
        ++row;
    }
    layout->addWidget(inputs);

    auto* smooth = new QHBoxLayout;
    auto* smoothLabel = new QLabel(Caption("SmoothLabel"), page);
    smoothLabel->setObjectName(QStringLiteral("SmoothLabel"));
    // The smooth level starts at 10; each change is checked and applied by NumericalEdit1Change.
    NumericalEdit1_ = MakeNumericalEdit("NumericalEdit1", {false, false}, page);
    NumericalEdit1_->setText(QStringLiteral("10"));
    connect(NumericalEdit1_, &QLineEdit::textChanged, this, [this] { NumericalEdit1Change(); });
    smooth->addWidget(smoothLabel);
    smooth->addWidget(NumericalEdit1_);
    smooth->addStretch(1);
    QPushButton* coldStart = MakeButton("ColdStart_Btn", 0, page);
    connect(coldStart, &QPushButton::clicked, this, [this] {
        // The cold-start action is optional; with none given, the button does nothing.
        if (coldStart_) {
            coldStart_();
        }
    });
    smooth->addWidget(coldStart);
    layout->addLayout(smooth);

    diagMemo_ = new QPlainTextEdit(page);
    diagMemo_->setObjectName(QStringLiteral("diagMemo"));
    diagMemo_->setReadOnly(true);
    layout->addWidget(diagMemo_, 1);
    QPushButton* clear = MakeButton("ClearTest_BTN", 0, page);
    connect(clear, &QPushButton::clicked, this, [this] { ClearTest_BTNClick(); });
    layout->addWidget(clear, 0, Qt::AlignRight);
}

void TestPage::RetranslateModes() {
    for (int i = 0; i < Mode_ComboBox_->count(); ++i) {
        const auto& mode = kUnitModes[static_cast<std::size_t>(i)];
        Mode_ComboBox_->setItemText(
            i, QString::fromStdString(Text("Mode_" + std::string(mode.caption))));
    }
    Mode_ComboBox_->setPlaceholderText(QString::fromStdString(Text("Mode_Unknown")));
}

void TestPage::ShowUnitMode() {
    if (dataToSend_.Pending && dataToSend_.Command == kZemoCommands.SetMode) {
        return;  // the user's choice stays until the unit has answered it
    }
    // findData gives -1 for a mode with no item, which clears the selection and shows the
    // "unknown" placeholder.
    const int index = Mode_ComboBox_->findData(static_cast<int>(comms_.UnitMode));
    // Only a real change is applied, so a call with the same mode leaves the list as it is.
    if (Mode_ComboBox_->currentIndex() != index) {
        Mode_ComboBox_->setCurrentIndex(index);
    }
    // The unit reports its inputs in test mode only, however it got there.
    TestInput_CheckBox_->setEnabled(comms_.UnitMode == kModeTest);
}

void TestPage::ModelChanged() {
    TestInput_CheckBox_->setChecked(model_.TestInput_CheckBox);
    ShowUnitMode();
    QStringList lines;
    for (const std::string& line : model_.diagMemo) {
        lines << QString::fromStdString(line);
    }
    const QString text = lines.join(QLatin1Char('\n'));
    // The log is rewritten only when its text differs, so an unchanged log keeps its view and
    // cursor.
    if (diagMemo_->toPlainText() != text) {
        diagMemo_->setPlainText(text);
    }
}

// The model flag and the box are cleared together so that they agree.
void TestPage::untickTestInputs() {
    model_.TestInput_CheckBox = false;
    TestInput_CheckBox_->setChecked(false);
}

// Setting an output stops the input reports first; the edit's text is read with the model's
// decimal separator before the request is queued.
void TestPage::SetOPValue(int tag) {
    untickTestInputs();
    const bool analogue = tag == 0;
    const QLineEdit* edit = analogue ? diagAnalogueOut_ : diagDigitalOut_;
    const double value = OutputValueOf(edit->text().toStdString(), model_.decimalSeparator);
    queued_(
        QueueSetOutput(dataToSend_, analogue ? TestOutput::Analogue : TestOutput::Digital, value));
}

// Tag 0 queues the CAN self-test and tag 1 the EEPROM one; any other tag queues nothing.
void TestPage::TestCANClick(int tag) {
    if (tag == 0) {
        queued_(QueueSelfTest(dataToSend_, SelfTest::Can));
    } else if (tag == 1) {
        queued_(QueueSelfTest(dataToSend_, SelfTest::Eeprom));
    }
}

void TestPage::Mode_ComboBoxChange() {
    // With the page hidden or no item chosen, the list is put back to the unit's mode instead.
    if (!model_.PageControl1.visible || Mode_ComboBox_->currentIndex() < 0) {
        ShowUnitMode();  // nothing is sent: the list goes back to the unit's mode
        return;
    }
    const auto code = static_cast<std::uint8_t>(Mode_ComboBox_->currentData().toInt());
    untickTestInputs();
    // The box follows the chosen mode at once, before the unit has confirmed it.
    TestInput_CheckBox_->setEnabled(code == kModeTest);
    queued_(QueueSetMode(dataToSend_, code));
}

// Unticking only records the choice; a tick queues the model's input mask as a request.
void TestPage::TestInput_CheckBoxClick() {
    model_.TestInput_CheckBox = TestInput_CheckBox_->isChecked();
    if (!model_.TestInput_CheckBox) {
        return;
    }
    queued_(QueueDiagnosticMask(dataToSend_, model_.diagnosticsInputMask));
    model_.DiagnosticsPolling = false;  // the accepted reply sets it again
}

// The log is emptied through the model, and ModelChanged brings the memo in line with it.
void TestPage::ClearTest_BTNClick() {
    model_.diagMemo.clear();
    ModelChanged();
}

// An invalid text shows an error and leaves the averaging unchanged; e.g. "$10" sets it to 16, and
// "0" sets it to 1.
void TestPage::NumericalEdit1Change() {
    int value = 0;
    const QString text = NumericalEdit1_->text();
    if (!ReadInteger(text.toStdString(), value)) {
        ui_.showMessage(MessageKind::Error,
                        "'" + text.toStdString() + "' is not a valid integer value");
        return;
    }
    comms_.AveragingCount = value == 0 ? 1 : value;
}

void TestPage::ResetOutputs() {
    diagAnalogueOut_->setText(QStringLiteral("0"));
    diagDigitalOut_->setText(QStringLiteral("0"));
}

// The filter is installed on both output edits, whose object names are "diagAnalogueOut" and
// "diagDigitalOut".
bool TestPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in an output edit clicks the "Set" button named after it.
            const QString buttonName = watched->objectName() + QStringLiteral("Set");
            // The search runs from the page (this object's parent); e.g. "diagDigitalOut" finds
            // "diagDigitalOutSet", and the key is consumed only when such a button is found.
            if (auto* button = parent()->findChild<QPushButton*>(buttonName)) {
                button->click();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velsetup
