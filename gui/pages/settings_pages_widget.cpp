// SettingsPagesWidget: building the settings tabs' controls and binding them to the page rules.
#include "gui/pages/settings_pages_widget.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "core/text/texts.h"
#include "gui/pages/page_widgets.h"
#include "gui/pages/radio_group.h"
#include "gui/widgets/numerical_edit.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

namespace {

// Column 0 holds the row headings. The identifier, Xtd and Tx columns follow it as 1 to 3.
constexpr int kCanGridColumns = 4;
constexpr int kIdentifierColumn = 1;
constexpr int kXtdColumn = 2;
constexpr int kTxColumn = 3;

// Marks the cell editor of the CAN grid, whose typed keys are filtered.
constexpr const char* kCanGridEditorProperty = "canGridEditor";

// Text edits for positive numbers with decimals, whole positive numbers, and whole numbers of
// either sign.
constexpr NumberKeys kPositiveDecimal{true, false};
constexpr NumberKeys kPositiveWhole{false, false};
constexpr NumberKeys kSignedWhole{false, true};

// The editor of an identifier cell: marked for the key filter and reported to the pages, which
// keep the model in step with the text while it is typed.
class CanGridDelegate : public QStyledItemDelegate {
  public:
    using Opened = std::function<void(QLineEdit*, const QModelIndex&)>;
    // keyFilter receives the key events of every line edit this delegate makes. opened is called
    // once for each such editor, with the index of its cell.
    CanGridDelegate(QObject* keyFilter, Opened opened, QObject* parent)
        : QStyledItemDelegate(parent), keyFilter_(keyFilter), opened_(std::move(opened)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // The base delegate chooses the editor for the cell's data. Only a line edit is marked and
        // reported; any other editor is returned untouched.
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            // eventFilter checks this property, so the pages object can also watch other objects
            // without filtering their keys.
            edit->setProperty(kCanGridEditorProperty, true);
            edit->installEventFilter(keyFilter_);
            // The view fills the editor with the cell's text after createEditor returns. The text
            // handler connected in canGridEditorOpened sees that first text too, and stores only
            // if it differs from the model.
            opened_(edit, index);
        }
        return editor;
    }

  private:
    QObject* keyFilter_;
    Opened opened_;
};

// Sets the flag for the lifetime of the guard and restores it after.
class FlagGuard {
  public:
    // The old value is kept so that nested guards restore correctly. For example, showModel
    // running while updating_ is already true leaves it true when the inner guard ends.
    explicit FlagGuard(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = before_; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

  private:
    bool& flag_;
    bool before_;
};

// Returns the page's vertical layout, and makes one when the page has none yet.
QVBoxLayout* PageLayout(QWidget* page) {
    if (auto* layout = qobject_cast<QVBoxLayout*>(page->layout())) {
        return layout;
    }
    // A widget can hold only one layout, so a page that already has a different kind gets a box,
    // and the new vertical layout is placed in that box.
    if (page->layout() != nullptr) {
        // Another kind of layout: the page's controls go into a box inside it.
        auto* box = new QWidget(page);
        page->layout()->addWidget(box);
        return new QVBoxLayout(box);
    }
    return new QVBoxLayout(page);
}

QWidget* MakePanel(const char* name, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

QLabel* MakeLabel(const char* caption, QWidget* parent, const char* name = nullptr) {
    auto* label = new QLabel(QString::fromLatin1(caption), parent);
    if (name != nullptr) {
        label->setObjectName(QString::fromLatin1(name));
    }
    return label;
}

// The list is not editable: the user can only pick one of the items that ShowChoice puts there.
QComboBox* MakeComboBox(const char* name, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(false);
    return combo;
}

QCheckBox* MakeCheckBox(const char* name, const QString& caption, QWidget* parent) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Page toolbars show text-only buttons and stay where they are placed.
QToolBar* MakePageToolBar(QWidget* page) {
    auto* toolbar = new QToolBar(page);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolbar->setMovable(false);
    return toolbar;
}

// The action belongs to parent, which deletes it. When parent is an action group, the group alone
// does not make actions exclusive; the caller sets that.
QAction* MakeCheckItem(const QString& name, const QString& caption, QObject* parent) {
    auto* item = new QAction(caption, parent);
    item->setObjectName(name);
    item->setCheckable(true);
    return item;
}

// isHidden reads the widget's own hidden flag, not whether its tab is on screen. So panels on an
// inactive tab still compare correctly, and setVisible runs only when the flag must change.
void ShowPanel(QWidget* panel, bool shown) {
    if (panel->isHidden() == shown) {
        panel->setVisible(shown);
    }
}

void ShowCheck(QCheckBox* box, bool checked) {
    if (box->isChecked() != checked) {
        box->setChecked(checked);
    }
}

// QAction::setChecked never emits triggered, so showing a menu item runs no rule.
void ShowMenuItem(QAction* item, const MenuCheckItem& state) {
    item->setText(WindowText(state.caption));
    item->setChecked(state.checked);
    item->setVisible(state.visible);
}

// A table item emits itemChanged through its table on setText. Skipping equal text avoids needless
// calls into canGridItemChanged.
void ShowCellText(QTableWidgetItem* item, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    if (item->text() != shown) {
        item->setText(shown);
    }
}

// Like the text, the check state is set only when it differs, which keeps itemChanged quiet on a
// repeated show.
void ShowCellCheck(QTableWidgetItem* item, bool checked) {
    const Qt::CheckState state = checked ? Qt::Checked : Qt::Unchecked;
    if (item->checkState() != state) {
        item->setCheckState(state);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Building

SettingsPagesWidget::SettingsPagesWidget(Setup setup)
    : QObject(setup.pageControl),
      pageControl_(*setup.pageControl),
      unit_(*setup.unit),
      ui_(*setup.ui),
      dataChanged_(std::move(setup.dataChanged)),
      editCanTiming_(std::move(setup.editCanTiming)),
      model_(*setup.model) {
    // The QObject parent is the page control, so this object is deleted together with the tabs it
    // fills.
    setObjectName(QStringLiteral("SettingsPages"));

    // Every page must be built before showModel, because showModel touches the widgets of all
    // pages and the CAN grid.
    buildCanPage();
    buildAnalogueOutPage();
    buildDigitalOutPage();
    buildDigitalInPage();
    buildLapBeaconPage();
    buildGpsPage();
    buildSerialOutputPage();
    showModel();
}

// findChild searches every level below the page control by object name. A missing page throws
// std::invalid_argument.
QWidget* SettingsPagesWidget::page(const char* name) {
    auto* found = pageControl_.findChild<QWidget*>(QString::fromLatin1(name));
    if (found == nullptr) {
        throw std::invalid_argument(std::string("the page control has no page ") + name);
    }
    // The page is kept as a QPointer, so pagesAlive can detect when it has been deleted.
    builtPages_.emplace_back(found);
    return found;
}

void SettingsPagesWidget::buildCanPage() {
    QWidget* can = page("CAN_TabSheet");
    QVBoxLayout* layout = PageLayout(can);

    // "Baud Rate" submenu, active termination and CAN delay.
    QToolBar* toolbar = MakePageToolBar(can);
    toolbar->setObjectName(QStringLiteral("CAN_ToolBar"));
    TBSubmenuItem1_ = AddToolBarMenu(toolbar, "TBSubmenuItem1", "Baud Rate");
    canBaudGroup_ = new QActionGroup(can);
    canBaudGroup_->setExclusive(true);
    // Action i stands for CanBaudItem i, so showModel can check canBaudItems_[CanBaudRate]
    // directly. Every item except the user item takes its caption from kCanTimingItems at the same
    // index.
    for (std::size_t i = 0; i < canBaudItems_.size(); ++i) {
        const auto item = static_cast<CanBaudItem>(i);
        const QString caption =
            item == CanBaudItem::UserBaudRate_Item
                ? QString::fromUtf8(kOtherCanTimingCaption.data(), kOtherCanTimingCaption.size())
                : QString::fromUtf8(kCanTimingItems[i].caption.data(),
                                    kCanTimingItems[i].caption.size());
        const std::string_view name = CanBaudItemName(item);
        QAction* action =
            MakeCheckItem(QString::fromUtf8(name.data(), name.size()), caption, canBaudGroup_);
        canBaudGroup_->addAction(action);
        TBSubmenuItem1_->addAction(action);
        canBaudItems_[i] = action;
        // The user item runs its rule with editCanTiming_ so it can ask for a timing. The other
        // items pass their own CanBaudItem.
        if (item == CanBaudItem::UserBaudRate_Item) {
            // Every click goes through apply. It is ignored while the model is being shown, and
            // otherwise it is followed by a show and, if the rule says so, an edit report.
            connect(action, &QAction::triggered, this, [this] {
                apply([this] { return OnUserBaudRateClick(model_, image(), editCanTiming_); });
            });
        } else {
            connect(action, &QAction::triggered, this, [this, item] {
                apply([this, item] { return OnCanBaudItemClick(model_, image(), item); });
            });
        }
    }
    // The caption is only a starting text; ShowMenuItem replaces it with the model's caption on
    // every show.
    CANActiveTermination_ = MakeCheckItem(QStringLiteral("CANActiveTermination"),
                                          QStringLiteral("Active Termination OFF"), can);
    toolbar->addAction(CANActiveTermination_);
    connect(CANActiveTermination_, &QAction::triggered, this,
            [this] { apply([this] { return OnCanActiveTerminationClick(model_, image()); }); });
    CANDelay_ = MakeCheckItem(QStringLiteral("CANDelay"), QStringLiteral("CAN Delay"), can);
    toolbar->addAction(CANDelay_);
    connect(CANDelay_, &QAction::triggered, this,
            [this] { apply([this] { return OnCanDelayClick(model_, image()); }); });
    layout->addWidget(toolbar);

    // The message grid: headings in row 0 and column 0, identifier, Xtd and Tx in rows 1-7.
    CANGrid_ = new QTableWidget(kCanMessageCount + 1, kCanGridColumns, can);
    CANGrid_->setObjectName(QStringLiteral("CANGrid"));
    CANGrid_->horizontalHeader()->hide();
    CANGrid_->verticalHeader()->hide();
    CANGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // With AnyKeyPressed, typing in a selected identifier cell opens its editor at once, and its
    // keys then pass through eventFilter.
    CANGrid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed |
                              QAbstractItemView::SelectedClicked);
    CANGrid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CANGrid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The delegate belongs to the grid. This object is its key filter, and it is told of every
    // editor the delegate opens.
    auto* delegate = new CanGridDelegate(
        this,
        [this](QLineEdit* editor, const QModelIndex& index) { canGridEditorOpened(editor, index); },
        CANGrid_);
    // closeEditor is emitted both when typing is committed and when it is abandoned;
    // canGridEditorClosed handles both cases.
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] { canGridEditorClosed(); });
    CANGrid_->setItemDelegate(delegate);
    // Heading cells take the palette's button brush so they stand apart from the editable cells.
    const QBrush fixed = CANGrid_->palette().button();
    for (int row = 0; row <= kCanMessageCount; ++row) {
        for (int column = 0; column < kCanGridColumns; ++column) {
            auto* item = new QTableWidgetItem;
            // Heading cells are only enabled: they cannot be selected, edited or checked.
            if (row == 0 || column == 0) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(fixed);
            } else if (column == kIdentifierColumn) {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            } else {
                // Setting a check state is what gives Xtd and Tx cells a check box; they are never
                // opened for text editing.
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
            }
            CANGrid_->setItem(row, column, item);
        }
    }
    // Each column is as wide as its bold heading in the widest of the four languages plus 10
    // pixels (the grid keeps one size whichever language it shows); the grid as wide as its
    // columns plus 4, centred on the page.
    const QFontMetrics plain(CANGrid_->font());
    QFont boldFont = CANGrid_->font();
    boldFont.setBold(true);
    const QFontMetrics bold(boldFont);
    // Captions are measured in the bold font, because headings are shown bold.
    const auto widest = [&bold](const char* english) { return WidestCaption(bold, english); };
    // For example, if "Xtd" is 30 pixels wide at its widest, column 2 becomes 40. The identifier
    // column is at least as wide as "$00000000" in the plain font.
    const std::array<int, kCanGridColumns> widths{
        widest("Message 7") + 10,
        std::max(widest("Identifier"), plain.horizontalAdvance(QStringLiteral("$00000000"))) + 10,
        widest("Xtd") + 10, widest("Tx") + plain.horizontalAdvance(QLatin1Char(' ')) + 10};
    // For example, widths of 80, 90, 40 and 30 give a grid 244 pixels wide.
    int gridWidth = 4;
    for (int column = 0; column < kCanGridColumns; ++column) {
        CANGrid_->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
        gridWidth += widths[static_cast<std::size_t>(column)];
    }
    // The fixed size holds every row with both scroll bars off. For example, a font height of 14
    // gives rows of 20 and a grid height of 20 × (kCanMessageCount + 1) + 4.
    const int rowHeight = plain.height() + 6;
    CANGrid_->verticalHeader()->setDefaultSectionSize(rowHeight);
    CANGrid_->setFixedSize(gridWidth, rowHeight * (kCanMessageCount + 1) + 4);
    // This is connected only after all cells are made and checked, so building the grid never
    // calls canGridItemChanged.
    connect(CANGrid_, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { canGridItemChanged(item); });
    layout->addWidget(CANGrid_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // The grid's context menu offers the same "Baud Rate" items.
    TBSubmenuItem2_ = new QMenu(QStringLiteral("Baud Rate"), CANGrid_);
    TBSubmenuItem2_->setObjectName(QStringLiteral("TBSubmenuItem2"));
    TBSubmenuItem2_->menuAction()->setObjectName(QStringLiteral("TBSubmenuItem2"));
    for (QAction* item : canBaudItems_) {
        TBSubmenuItem2_->addAction(item);
    }
    // ActionsContextMenu shows the grid's actions on a right click; here that is just the Baud
    // Rate submenu.
    CANGrid_->setContextMenuPolicy(Qt::ActionsContextMenu);
    CANGrid_->addAction(TBSubmenuItem2_->menuAction());

    // Before either menu opens, OnCanBaudMenuOpen updates the model and showModel shows it. This
    // bypasses apply, so no edit is reported. It does nothing while the model is being shown.
    for (QMenu* menu : {TBSubmenuItem1_, TBSubmenuItem2_}) {
        connect(menu, &QMenu::aboutToShow, this, [this] {
            if (updating_) {
                return;
            }
            OnCanBaudMenuOpen(model_, image());  // not an edit
            showModel();
        });
    }
}

void SettingsPagesWidget::buildAnalogueOutPage() {
    QWidget* analogue = page("AnalogueOut_TabSheet");
    QVBoxLayout* outer = PageLayout(analogue);
    auto* layout = new QHBoxLayout;
    outer->addLayout(layout);
    outer->addStretch(1);

    // The items are set here as well as in showModel, so the box has its buttons before the first
    // show lays out the page.
    AnalogueOut_RadioGroup_ = new TRadioGroup(QStringLiteral("AnalogueOut_RadioGroup"),
                                              QStringLiteral("Set output to :"), analogue);
    AnalogueOut_RadioGroup_->SetItems(model_.AnalogueOut_RadioGroup.items);
    connect(AnalogueOut_RadioGroup_, &TRadioGroup::Click, this,
            [this](int index) { apply([&] { return OnAnalogueOutClick(model_, index); }); });
    layout->addWidget(AnalogueOut_RadioGroup_, 0, Qt::AlignTop);

    auto* panels = new QVBoxLayout;
    layout->addLayout(panels, 1);

    aoVelocity_Panel_ = MakePanel("aoVelocity_Panel", analogue);
    auto* velocity = new QFormLayout(aoVelocity_Panel_);
    Label1_ = MakeLabel("Max km/h @ 5V", aoVelocity_Panel_, "Label1");
    aoVoltsperKmh_ = MakeNumericalEdit("aoVoltsperKmh", kPositiveDecimal, aoVelocity_Panel_);
    velocity->addRow(Label1_, aoVoltsperKmh_);
    panels->addWidget(aoVelocity_Panel_);

    aoLapBeaconPanel_ = MakePanel("aoLapBeaconPanel", analogue);
    auto* lapBeacon = new QFormLayout(aoLapBeaconPanel_);
    aoPulseDuration_ = MakeNumericalEdit("aoPulseDuration", kPositiveWhole, aoLapBeaconPanel_);
    lapBeacon->addRow(MakeLabel("Pulse width (ms)", aoLapBeaconPanel_), aoPulseDuration_);
    aoPolarity_ = MakeCheckBox("aoPolarity", QStringLiteral("Polarity"), aoLapBeaconPanel_);
    lapBeacon->addRow(aoPolarity_);
    panels->addWidget(aoLapBeaconPanel_);

    aoLat_Panel_ = MakePanel("aoLat_Panel", analogue);
    auto* lateral = new QFormLayout(aoLat_Panel_);
    aoLatAccRange_ = MakeComboBox("aoLatAccRange", aoLat_Panel_);
    lateral->addRow(MakeLabel("Range", aoLat_Panel_), aoLatAccRange_);
    panels->addWidget(aoLat_Panel_);

    aoLong_Panel_ = MakePanel("aoLong_Panel", analogue);
    auto* longitudinal = new QFormLayout(aoLong_Panel_);
    aoLongAccRange_ = MakeComboBox("aoLongAccRange", aoLong_Panel_);
    longitudinal->addRow(MakeLabel("Range", aoLong_Panel_), aoLongAccRange_);
    panels->addWidget(aoLong_Panel_);
    panels->addStretch(1);

    // Each keystroke stores the raw text and counts as an edit. The show that follows finds the
    // same text, so ShowText leaves the caret alone.
    connect(aoVoltsperKmh_, &QLineEdit::textChanged, this, [this](const QString& text) {
        store([&] { model_.aoVoltsperKmh = text.toStdString(); });
    });
    connect(aoPulseDuration_, &QLineEdit::textChanged, this, [this](const QString& text) {
        store([&] { model_.aoPulseDuration = text.toStdString(); });
    });
    connect(aoPolarity_, &QCheckBox::toggled, this,
            [this](bool checked) { store([&] { model_.aoPolarity = checked; }); });
    // The index is stored as it is; -1 means the list was cleared. Signals raised by ShowChoice's
    // own rebuild are dropped by apply while updating_ is set.
    connect(aoLatAccRange_, &QComboBox::currentIndexChanged, this,
            [this](int index) { store([&] { model_.aoLatAccRange.itemIndex = index; }); });
    connect(aoLongAccRange_, &QComboBox::currentIndexChanged, this,
            [this](int index) { store([&] { model_.aoLongAccRange.itemIndex = index; }); });
}

void SettingsPagesWidget::buildDigitalOutPage() {
    QWidget* digital = page("DigitalOut_TabSheet");
    QVBoxLayout* outer = PageLayout(digital);
    auto* layout = new QHBoxLayout;
    outer->addLayout(layout);
    outer->addStretch(1);

    DigitalOut_RadioGroup_ = new TRadioGroup(QStringLiteral("DigitalOut_RadioGroup"),
                                             QStringLiteral("Set output to :"), digital);
    DigitalOut_RadioGroup_->SetItems(model_.DigitalOut_RadioGroup.items);
    connect(DigitalOut_RadioGroup_, &TRadioGroup::Click, this,
            [this](int index) { apply([&] { return OnDigitalOutClick(model_, index); }); });
    layout->addWidget(DigitalOut_RadioGroup_, 0, Qt::AlignTop);

    auto* panels = new QVBoxLayout;
    layout->addLayout(panels, 1);

    doVelocity_Panel_ = MakePanel("doVelocity_Panel", digital);
    auto* velocity = new QFormLayout(doVelocity_Panel_);
    doPPM_ = MakeNumericalEdit("doPPM", kPositiveDecimal, doVelocity_Panel_);
    velocity->addRow(MakeLabel("Pulses per metre", doVelocity_Panel_), doPPM_);
    panels->addWidget(doVelocity_Panel_);

    doLapBeaconPanel_ = MakePanel("doLapBeaconPanel", digital);
    auto* lapBeacon = new QFormLayout(doLapBeaconPanel_);
    doPulseDuration_ = MakeNumericalEdit("doPulseDuration", kPositiveWhole, doLapBeaconPanel_);
    lapBeacon->addRow(MakeLabel("Pulse width (ms)", doLapBeaconPanel_), doPulseDuration_);
    doPolarity_ = MakeCheckBox("doPolarity", QStringLiteral("Polarity"), doLapBeaconPanel_);
    lapBeacon->addRow(doPolarity_);
    panels->addWidget(doLapBeaconPanel_);
    panels->addStretch(1);

    connect(doPPM_, &QLineEdit::textChanged, this,
            [this](const QString& text) { store([&] { model_.doPPM = text.toStdString(); }); });
    connect(doPulseDuration_, &QLineEdit::textChanged, this, [this](const QString& text) {
        store([&] { model_.doPulseDuration = text.toStdString(); });
    });
    connect(doPolarity_, &QCheckBox::toggled, this,
            [this](bool checked) { store([&] { model_.doPolarity = checked; }); });
}

void SettingsPagesWidget::buildDigitalInPage() {
    QWidget* digital = page("DigitalIn_TabSheet");
    QVBoxLayout* layout = PageLayout(digital);
    DigitalIn_RadioGroup_ = new TRadioGroup(QStringLiteral("DigitalIn_RadioGroup"),
                                            QStringLiteral("Set input to :"), digital);
    DigitalIn_RadioGroup_->SetItems(model_.DigitalIn_RadioGroup.items);
    connect(DigitalIn_RadioGroup_, &TRadioGroup::Click, this,
            [this](int index) { apply([&] { return OnDigitalInClick(model_, index); }); });
    layout->addWidget(DigitalIn_RadioGroup_, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
}

void SettingsPagesWidget::buildLapBeaconPage() {
    QWidget* lapBeacon = page("LapBeacon_TabSheet");
    // The sub-pages decide which line the space bar sets; the window may have made them.
    auto* subPages = lapBeacon->findChild<QTabWidget*>(QStringLiteral("PageControl2"));
    QVBoxLayout* layout = nullptr;
    // The sub-pages are made here only when the window did not make them. Either way, the gate
    // width row goes into the page's vertical layout.
    if (subPages == nullptr) {
        layout = PageLayout(lapBeacon);
        subPages = new QTabWidget(lapBeacon);
        subPages->setObjectName(QStringLiteral("PageControl2"));
        auto* startFinish = new QWidget(subPages);
        startFinish->setObjectName(QStringLiteral("StartFinish_TabSheet"));
        auto* finish = new QWidget(subPages);
        finish->setObjectName(QStringLiteral("Finish_TabSheet"));
        subPages->addTab(startFinish, QStringLiteral("Start/Finish"));
        subPages->addTab(finish, QStringLiteral("Finish"));
        layout->addWidget(subPages);
    } else {
        layout = PageLayout(lapBeacon);
    }

    // Pointers to the member fields let one loop build the Start/Finish and Finish lines alike.
    struct LineControls {
        TNumericalEdit** latitude;
        TNumericalEdit** longitude;
        TNumericalEdit** heading;
        QPushButton** clear;
        const char* latitudeName;
        const char* longitudeName;
        const char* headingName;
        const char* clearName;
        const char* pageName;
    };
    const std::array<LineControls, 2> lines{{
        {&doLatStart_, &doLongStart_, &doHeadingStart_, &ClearStartFinish_, "doLatStart",
         "doLongStart", "doHeadingStart", "ClearStartFinish", "StartFinish_TabSheet"},
        {&doLatFinish_, &doLongFinish_, &doHeadingFinish_, &ClearFinish_, "doLatFinish",
         "doLongFinish", "doHeadingFinish", "ClearFinish", "Finish_TabSheet"},
    }};
    for (const LineControls& line : lines) {
        // The sheet is looked up by name below the sub-pages. A missing sheet throws, just as a
        // missing tab does in page().
        auto* sheet = subPages->findChild<QWidget*>(QString::fromLatin1(line.pageName));
        if (sheet == nullptr) {
            throw std::invalid_argument(std::string("the Lap Beacon page has no page ") +
                                        line.pageName);
        }
        // The sheets join builtPages_, so showModel stops once any of them has been deleted.
        builtPages_.emplace_back(sheet);
        auto* grid = new QGridLayout(sheet);
        *line.latitude = MakeNumericalEdit(line.latitudeName, kPositiveDecimal, sheet);
        *line.longitude = MakeNumericalEdit(line.longitudeName, kPositiveDecimal, sheet);
        *line.heading = MakeNumericalEdit(line.headingName, kPositiveDecimal, sheet);
        (*line.latitude)->setReadOnly(true);
        (*line.longitude)->setReadOnly(true);
        *line.clear = new QPushButton(QStringLiteral("Clear"), sheet);
        (*line.clear)->setObjectName(QString::fromLatin1(line.clearName));
        (*line.clear)->setFocusPolicy(Qt::NoFocus);
        grid->addWidget(MakeLabel("Latitude", sheet), 0, 0);
        grid->addWidget(*line.latitude, 0, 1);
        grid->addWidget(MakeLabel("Longitude", sheet), 1, 0);
        grid->addWidget(*line.longitude, 1, 1);
        grid->addWidget(MakeLabel("Heading", sheet), 2, 0);
        grid->addWidget(*line.heading, 2, 1);
        grid->addWidget(*line.clear, 0, 2);
        // The hint spans all three columns. The stretch on row 4 keeps the rows at the top of the
        // sheet.
        grid->addWidget(MakeLabel("Press Spacebar to set to current position", sheet), 3, 0, 1, 3);
        grid->setRowStretch(4, 1);
    }
    connect(doHeadingStart_, &QLineEdit::textChanged, this, [this](const QString& text) {
        store([&] { model_.doHeadingStart = text.toStdString(); });
    });
    connect(doHeadingFinish_, &QLineEdit::textChanged, this, [this](const QString& text) {
        store([&] { model_.doHeadingFinish = text.toStdString(); });
    });
    // Clearing is a rule on the model and the image; the show after it empties the read-only
    // fields.
    connect(ClearStartFinish_, &QPushButton::clicked, this,
            [this] { apply([this] { return OnClearStartFinish(model_, image()); }); });
    connect(ClearFinish_, &QPushButton::clicked, this,
            [this] { apply([this] { return OnClearFinish(model_, image()); }); });

    auto* width = new QHBoxLayout;
    doWidth_ = MakeNumericalEdit("doWidth", kPositiveDecimal, lapBeacon);
    width->addWidget(MakeLabel("Gate width (m)", lapBeacon));
    width->addWidget(doWidth_);
    width->addStretch(1);
    layout->addLayout(width);
    connect(doWidth_, &QLineEdit::textChanged, this,
            [this](const QString& text) { store([&] { model_.doWidth = text.toStdString(); }); });
}

void SettingsPagesWidget::buildGpsPage() {
    QWidget* gps = page("GPS_TabSheet");
    QVBoxLayout* layout = PageLayout(gps);

    auto* rates = new QFormLayout;
    GPSSpeed_ComboBox_ = MakeComboBox("GPSSpeed_ComboBox", gps);
    rates->addRow(MakeLabel("GPS Update Rate (Hz)", gps), GPSSpeed_ComboBox_);
    DGPSMode_ComboBox_ = MakeComboBox("DGPSMode_ComboBox", gps);
    rates->addRow(MakeLabel("DGPS Mode", gps), DGPSMode_ComboBox_);
    layout->addLayout(rates);

    SMI_Panel_ = MakePanel("SMI_Panel", gps);
    auto* smi = new QFormLayout(SMI_Panel_);
    smi->setContentsMargins(0, 0, 0, 0);
    SMILevel_ComboBox_ = MakeComboBox("SMILevel_ComboBox", SMI_Panel_);
    smi->addRow(MakeLabel("SMI Level", SMI_Panel_), SMILevel_ComboBox_);
    layout->addWidget(SMI_Panel_);

    GPSLeapSecond_Panel_ = MakePanel("GPSLeapSecond_Panel", gps);
    auto* leap = new QHBoxLayout(GPSLeapSecond_Panel_);
    leap->setContentsMargins(0, 0, 0, 0);
    GPSLeadSecond_Edit_ =
        MakeNumericalEdit("GPSLeadSecond_Edit", kSignedWhole, GPSLeapSecond_Panel_);
    BitBtn1_ = new QPushButton(QStringLiteral("?"), GPSLeapSecond_Panel_);
    BitBtn1_->setObjectName(QStringLiteral("BitBtn1"));
    leap->addWidget(MakeLabel("GPS Leap Second", GPSLeapSecond_Panel_));
    leap->addWidget(GPSLeadSecond_Edit_);
    leap->addWidget(BitBtn1_);
    layout->addWidget(GPSLeapSecond_Panel_);

    MinSpeed_Panel_ = MakePanel("MinSpeed_Panel", gps);
    auto* minimum = new QHBoxLayout(MinSpeed_Panel_);
    minimum->setContentsMargins(0, 0, 0, 0);
    MinSpeedEdit_ = MakeNumericalEdit("MinSpeedEdit", kPositiveDecimal, MinSpeed_Panel_);
    Label40_ = MakeLabel("km/h", MinSpeed_Panel_, "Label40");
    minimum->addWidget(MakeLabel("Minimum Speed", MinSpeed_Panel_));
    minimum->addWidget(MinSpeedEdit_);
    minimum->addWidget(Label40_);
    layout->addWidget(MinSpeed_Panel_);
    layout->addStretch(1);

    // Unlike the analogue ranges, the GPS lists go through rules, and each rule's result decides
    // whether the change is reported as an edit.
    connect(GPSSpeed_ComboBox_, &QComboBox::currentIndexChanged, this,
            [this](int index) { apply([&] { return OnGpsSpeedChange(model_, image(), index); }); });
    connect(SMILevel_ComboBox_, &QComboBox::currentIndexChanged, this,
            [this](int index) { apply([&] { return OnSmiLevelChange(model_, image(), index); }); });
    connect(DGPSMode_ComboBox_, &QComboBox::currentIndexChanged, this,
            [this](int index) { apply([&] { return OnDgpsModeChange(model_, image(), index); }); });
    // The leap-second rule is given only the model and the typed text, not the image.
    connect(GPSLeadSecond_Edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        apply([&] { return OnLeapSecondEditChange(model_, text.toStdString()); });
    });
    connect(MinSpeedEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        apply([&] { return OnMinSpeedEditChange(model_, image(), text.toStdString()); });
    });
    // The help button bypasses apply: it changes nothing in the model and reports no edit.
    connect(BitBtn1_, &QPushButton::clicked, this, [this] { ShowLeapSecondHelp(ui_); });
}

void SettingsPagesWidget::buildSerialOutputPage() {
    QWidget* serial = page("SerialOutput_TabSheet");
    QVBoxLayout* layout = PageLayout(serial);

    QToolBar* toolbar = MakePageToolBar(serial);
    toolbar->setObjectName(QStringLiteral("SerialOutput_ToolBar"));
    serialBaudMenu_ = AddToolBarMenu(toolbar, "SerialBaudRate_Menu", "Baud Rate");
    serialBaudGroup_ = new QActionGroup(serial);
    serialBaudGroup_->setExclusive(true);
    // A tag of 0 follows the listed rates, and a separator goes in before it, so that item sits
    // apart at the end of the menu.
    std::vector<std::int32_t> tags(kSerialOutBaudRates.begin(), kSerialOutBaudRates.end());
    tags.push_back(0);  // "Unknown"
    for (const std::int32_t tag : tags) {
        if (tag == 0) {
            serialBaudMenu_->addSeparator();
        }
        QAction* item =
            MakeCheckItem(QString::fromStdString(SerialBaudRateItemName(tag)),
                          QString::fromStdString(SerialBaudRateItemCaption(tag)), serialBaudGroup_);
        // The tag is kept as the action's data, so showModel can find the item that matches the
        // model's rate.
        item->setData(tag);
        serialBaudGroup_->addAction(item);
        serialBaudMenu_->addAction(item);
        serialBaudItems_.push_back(item);
        connect(item, &QAction::triggered, this, [this, tag] {
            apply([this, tag] { return OnSerialBaudRateClick(model_, image(), tag); });
        });
    }
    layout->addWidget(toolbar);

    SerialOutput_RadioGroup_ = new TRadioGroup(QStringLiteral("SerialOutput_RadioGroup"),
                                               QStringLiteral("Set output to :"), serial);
    connect(SerialOutput_RadioGroup_, &TRadioGroup::Click, this, [this](int index) {
        apply([&] { return OnSerialOutputClick(model_, image(), index); });
    });
    layout->addWidget(SerialOutput_RadioGroup_, 0, Qt::AlignLeft | Qt::AlignTop);

    auto* nmea = new QGroupBox(QStringLiteral("NMEA"), serial);
    nmea->setObjectName(QStringLiteral("NMEA_GroupBox"));
    NMEA_GroupBox_ = nmea;
    auto* nmeaLayout = new QGridLayout(nmea);
    NMEAUpdateRate_ComboBox_ = MakeComboBox("NMEAUpdateRate_ComboBox", nmea);
    nmeaLayout->addWidget(MakeLabel("Update Rate (Hz)", nmea), 0, 0, 1, 2);
    nmeaLayout->addWidget(NMEAUpdateRate_ComboBox_, 0, 2, 1, 2);
    // The boxes go in rows of four, starting at row 1 under the update rate. For example, box 5
    // sits at row 2, column 1.
    for (std::size_t i = 0; i < nmeaBoxes_.size(); ++i) {
        const auto sentence = static_cast<NmeaSentence>(i);
        const std::string name = NmeaBoxName(sentence);
        nmeaBoxes_[i] = MakeCheckBox(
            name.c_str(),
            QString::fromUtf8(kNmeaSentenceNames[i].data(), kNmeaSentenceNames[i].size()), nmea);
        nmeaLayout->addWidget(nmeaBoxes_[i], 1 + static_cast<int>(i) / 4, static_cast<int>(i) % 4);
        // toggled also fires when ShowCheck sets a box, but apply ignores it while updating_ is
        // set.
        connect(nmeaBoxes_[i], &QCheckBox::toggled, this, [this, sentence](bool checked) {
            apply([&] { return OnNmeaBoxClick(model_, image(), sentence, checked); });
        });
    }
    connect(NMEAUpdateRate_ComboBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        apply([&] { return OnNmeaUpdateRateClick(model_, image(), index); });
    });
    layout->addWidget(nmea);
    layout->addStretch(1);
}

// ---------------------------------------------------------------------------------------------
// Rules and showing

template <typename Rule>
void SettingsPagesWidget::apply(Rule&& rule) {
    if (updating_) {
        return;  // a widget set while the model is shown: not the user's change
    }
    // The rule returns whether it was a user edit. The model is shown in either case, so anything
    // the rule changed on other controls appears too.
    const bool edit = rule();
    showModel();
    if (edit) {
        reportEdit();
    }
}

// store wraps a direct write into the model as a rule that always counts as an edit.
template <typename Store>
void SettingsPagesWidget::store(Store&& storeInModel) {
    apply([&] {
        storeInModel();
        return true;
    });
}

// dataChanged_ may be an empty function, in which case nothing is reported.
void SettingsPagesWidget::reportEdit() {
    if (dataChanged_) {
        dataChanged_();
    }
}

// A QPointer turns null when its widget is deleted. One deleted page is enough to stop the show.
bool SettingsPagesWidget::pagesAlive() const {
    for (const QPointer<QWidget>& built : builtPages_) {
        if (built.isNull()) {
            return false;
        }
    }
    return true;
}

void SettingsPagesWidget::showModel() {
    if (!pagesAlive()) {
        return;  // the window is being taken down
    }
    // The guard keeps updating_ set for the whole show, so signals from setters are ignored by
    // apply, canGridItemChanged and the editor handlers. Because it restores the old value, a show
    // inside a show keeps the flag set.
    const FlagGuard guard(updating_);
    const SettingsPageModel& m = model_;

    // CAN
    showCanGrid();
    // CanBaudRate is used directly as an index into canBaudItems_, so it must lie within the
    // items. The exclusive group unchecks the others.
    canBaudItems_[static_cast<std::size_t>(m.CanBaudRate)]->setChecked(true);
    // Only the user item's caption comes from the model; the other captions stay as they were
    // built.
    canBaudItems_[static_cast<std::size_t>(CanBaudItem::UserBaudRate_Item)]->setText(
        WindowText(m.UserBaudRate_ItemCaption));
    ShowMenuItem(CANActiveTermination_, m.CANActiveTermination);
    ShowMenuItem(CANDelay_, m.CANDelay);

    // Analogue Out
    AnalogueOut_RadioGroup_->SetItems(m.AnalogueOut_RadioGroup.items);
    AnalogueOut_RadioGroup_->SetItemIndex(m.AnalogueOut_RadioGroup.itemIndex);
    Label1_->setText(WindowText(m.Label1));
    ShowText(aoVoltsperKmh_, m.aoVoltsperKmh);
    ShowText(aoPulseDuration_, m.aoPulseDuration);
    ShowCheck(aoPolarity_, m.aoPolarity);
    ShowChoice(aoLatAccRange_, m.aoLatAccRange);
    ShowChoice(aoLongAccRange_, m.aoLongAccRange);
    ShowPanel(aoVelocity_Panel_, m.aoVelocity_Panel);
    ShowPanel(aoLapBeaconPanel_, m.aoLapBeaconPanel);
    ShowPanel(aoLat_Panel_, m.aoLat_Panel);
    ShowPanel(aoLong_Panel_, m.aoLong_Panel);

    // Digital Out and In
    DigitalOut_RadioGroup_->SetItems(m.DigitalOut_RadioGroup.items);
    DigitalOut_RadioGroup_->SetItemIndex(m.DigitalOut_RadioGroup.itemIndex);
    ShowText(doPPM_, m.doPPM);
    ShowText(doPulseDuration_, m.doPulseDuration);
    ShowCheck(doPolarity_, m.doPolarity);
    ShowPanel(doVelocity_Panel_, m.doVelocity_Panel);
    ShowPanel(doLapBeaconPanel_, m.doLapBeaconPanel);
    DigitalIn_RadioGroup_->SetItems(m.DigitalIn_RadioGroup.items);
    DigitalIn_RadioGroup_->SetItemIndex(m.DigitalIn_RadioGroup.itemIndex);

    // Lap Beacon
    ShowText(doLatStart_, m.doLatStart);
    ShowText(doLongStart_, m.doLongStart);
    ShowText(doHeadingStart_, m.doHeadingStart);
    ShowText(doLatFinish_, m.doLatFinish);
    ShowText(doLongFinish_, m.doLongFinish);
    ShowText(doHeadingFinish_, m.doHeadingFinish);
    ShowText(doWidth_, m.doWidth);

    // GPS
    ShowChoice(GPSSpeed_ComboBox_, m.GPSSpeed_ComboBox);
    ShowChoice(SMILevel_ComboBox_, m.SMILevel_ComboBox);
    ShowPanel(SMI_Panel_, m.SMI_Panel);
    ShowChoice(DGPSMode_ComboBox_, m.DGPSMode_ComboBox);
    ShowText(GPSLeadSecond_Edit_, m.GPSLeadSecond_Edit);
    ShowPanel(GPSLeapSecond_Panel_, m.GPSLeapSecond_Panel);
    ShowText(MinSpeedEdit_, m.MinSpeedEdit);
    Label40_->setText(WindowText(m.Label40));
    ShowPanel(MinSpeed_Panel_, m.MinSpeed_Panel);

    // Serial Output
    SerialOutput_RadioGroup_->SetItems(m.SerialOutput_RadioGroup.items);
    SerialOutput_RadioGroup_->SetItemIndex(m.SerialOutput_RadioGroup.itemIndex);
    ShowPanel(NMEA_GroupBox_, m.NMEA_GroupBox);
    ShowChoice(NMEAUpdateRate_ComboBox_, m.NMEAUpdateRate_ComboBox);
    for (std::size_t i = 0; i < nmeaBoxes_.size(); ++i) {
        ShowCheck(nmeaBoxes_[i], m.NMEA_Boxes[i]);
    }
    // Only an item whose tag matches the model's rate is checked, and the exclusive group clears
    // the others. If no tag matches, the check stays where it was.
    for (QAction* item : serialBaudItems_) {
        if (item->data().toInt() == m.SerialBaudRate) {
            item->setChecked(true);
        }
    }
}

void SettingsPagesWidget::showCanGrid() {
    // Row 0 takes its headings from CANGridHeadings, one per column, including the corner cell.
    for (int column = 0; column < kCanGridColumns; ++column) {
        ShowHeading(CANGrid_->item(0, column),
                    model_.CANGridHeadings[static_cast<std::size_t>(column)]);
    }
    for (int n = 1; n <= kCanMessageCount; ++n) {
        const CanGridRow& row = model_.CANGrid[static_cast<std::size_t>(n - 1)];
        ShowHeading(CANGrid_->item(n, 0), row.heading);
        if (canGridEditorOpen() && n == canGridEditorRow_) {
            // The cell being typed in gets its text when the typing ends; meanwhile the editor
            // shows the model (collecting puts a "$" in front), but is only set when it differs
            // so that the caret stays where the user is typing.
            ShowText(canGridEditor_, row.identifier);
        } else {
            // When no editor is open, the cell shows the model's identifier. Its itemChanged is
            // dropped while updating_ is set.
            ShowCellText(CANGrid_->item(n, kIdentifierColumn), row.identifier);
        }
        // Xtd and Tx follow the model on every show, whether or not the row is being typed in.
        ShowCellCheck(CANGrid_->item(n, kXtdColumn), row.xtd);
        ShowCellCheck(CANGrid_->item(n, kTxColumn), row.tx);
    }
}

void SettingsPagesWidget::canGridItemChanged(QTableWidgetItem* item) {
    // Heading cells and changes made by a show are ignored; only user changes to rows 1 to
    // kCanMessageCount reach the model.
    if (updating_ || item->row() < 1 || item->column() < 1) {
        return;
    }
    CanGridRow& row = model_.CANGrid[static_cast<std::size_t>(item->row() - 1)];
    if (item->column() == kIdentifierColumn) {
        const std::string text = item->text().toStdString();
        // Committing text that the editor handler already stored finds no difference, so the edit
        // is not reported twice.
        if (text != row.identifier) {
            store([&] { row.identifier = text; });
        }
        return;
    }
    // The column selects which of the row's two flags the check box stands for.
    bool& flag = item->column() == kXtdColumn ? row.xtd : row.tx;
    const bool checked = item->checkState() == Qt::Checked;
    if (checked != flag) {
        store([&] { flag = checked; });  // ticking a box is an edit
    }
}

void SettingsPagesWidget::canGridEditorOpened(QLineEdit* editor, const QModelIndex& index) {
    canGridEditor_ = editor;
    // canGridEditorRow_ is the grid row, from 1 to kCanMessageCount, and is reset to 0 on close.
    // The handler checks this range because it may run after the row has been reset.
    canGridEditorRow_ = index.row();
    // The model follows the typed text at once, so that collecting (Write Settings pressed while
    // the cell is still being typed in) reads what the user sees.
    connect(editor, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Outside the message rows there is no model row to follow.
        if (canGridEditorRow_ < 1 || canGridEditorRow_ > kCanMessageCount) {
            return;
        }
        CanGridRow& row = model_.CANGrid[static_cast<std::size_t>(canGridEditorRow_ - 1)];
        const std::string typed = text.toStdString();
        if (typed != row.identifier) {
            store([&] { row.identifier = typed; });
        }
    });
}

void SettingsPagesWidget::canGridEditorClosed() {
    // The cell now holds the typed text (committed) or its text from before (typing abandoned);
    // the model follows the cell.
    const int row = canGridEditorRow_;
    canGridEditor_ = nullptr;
    canGridEditorRow_ = 0;
    // The model is written directly, with no show and no report. Changing the identifier was
    // already reported while typing, and the show's own itemChanged stays out while updating_ is
    // set.
    if (row >= 1 && row <= kCanMessageCount && !updating_) {
        model_.CANGrid[static_cast<std::size_t>(row - 1)].identifier =
            CANGrid_->item(row, kIdentifierColumn)->text().toStdString();
    }
}

bool SettingsPagesWidget::canGridEditorOpen() const {
    // A closed editor is hidden at once and deleted later.
    return canGridEditor_ != nullptr && !canGridEditor_->isHidden();
}

bool SettingsPagesWidget::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses in marked grid editors are filtered; every other event goes to the base
    // handler.
    if (event->type() != QEvent::KeyPress || !watched->property(kCanGridEditorProperty).toBool()) {
        return QObject::eventFilter(watched, event);
    }
    // Keys typed into an identifier cell: hexadecimal digits pass (a-f become A-F), every other
    // character is dropped. Editing keys and shortcuts are not characters and pass as they are.
    // What a passing key does to the text is an edit, reported by the editor's change handler.
    auto* key = static_cast<QKeyEvent*>(event);
    auto* edit = qobject_cast<QLineEdit*>(watched);
    const QString typed = key->text();
    // Keys that give no single printable character, or that come with Ctrl, Alt or Meta, are
    // delivered untouched.
    if (edit == nullptr || typed.size() != 1 || !typed.at(0).isPrint() ||
        (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return false;
    }
    // Characters outside ASCII are dropped, and ASCII ones are judged by FilterCanGridKey.
    // Returning true swallows the key.
    const char16_t c = typed.at(0).unicode();
    const std::optional<char> passed =
        c < 0x80 ? FilterCanGridKey(static_cast<char>(c)) : std::optional<char>();
    if (!passed) {
        return true;
    }
    // When the filter changes the character, for example 'a' to 'A', the replacement is inserted
    // and the original key is swallowed. The insert raises textChanged, so the editor handler
    // stores the new text.
    if (static_cast<char16_t>(*passed) != c) {
        edit->insert(QString(QLatin1Char(*passed)));
        return true;
    }
    // A character the filter leaves unchanged is delivered to the editor as typed.
    return false;
}

// ---------------------------------------------------------------------------------------------
// SettingsPages

void SettingsPagesWidget::ModelChanged() {
    // Every model change is shown by the same full showModel pass, which also blocks the change
    // handlers meanwhile.
    showModel();
}

}  // namespace velsetup
