#include "gui/shell/window_shell.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "core/text/texts.h"
#include "gui/main/main_window.h"
#include "gui/shell/about_form.h"
#include "gui/widgets/live_plot.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

namespace {

// How often the unit's chosen USB device is looked for under another path, and how long the
// status bar says it was found again.
constexpr int kDeviceWatchMs = 1000;
constexpr int kMovedMessageMs = 15000;
// Room around a grid cell's text.
constexpr int kCellPadding = 12;

}  // namespace

WindowShell::WindowShell(TMain& window, Clock& clock) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("WindowShell"));
    auto* toolbar = window.findChild<QToolBar*>(QStringLiteral("TBToolbar2"));
    auto* close = window.findChild<QAction*>(QStringLiteral("Close_Item"));

    Abort_Item_ = new QAction(QString::fromLatin1(kAbortCaption), &window);
    Abort_Item_->setObjectName(QStringLiteral("Abort_Item"));
    // Like Close, the button is always there; it acts only while an exchange runs.
    Abort_Item_->setToolTip(QStringLiteral("Stop the running exchange with the unit (Esc)"));
    connect(Abort_Item_, &QAction::triggered, this, &WindowShell::Abort_ItemClick);

    Help_Menu_ = new QMenu(QStringLiteral("Help"), &window);
    Help_Menu_->setObjectName(QStringLiteral("Help_Menu"));
    Help_Menu_->menuAction()->setObjectName(QStringLiteral("Help_Menu"));
    About_Item_ =
        Help_Menu_->addAction(QStringLiteral("About..."), this, &WindowShell::About_ItemClick);
    About_Item_->setObjectName(QStringLiteral("About_Item"));

    if (toolbar != nullptr) {
        toolbar->insertAction(close, Abort_Item_);
        toolbar->insertAction(close, Help_Menu_->menuAction());
        if (auto* button =
                qobject_cast<QToolButton*>(toolbar->widgetForAction(Help_Menu_->menuAction()))) {
            button->setPopupMode(QToolButton::InstantPopup);
        }
    }

    makeReadable();
    addLivePlot(clock);
    watchDeviceMoves();

    window.PortMenu().setDeviceQuestion([&window](const std::string& current) {
        return window.Ui().inputBox(kOtherDeviceCaption, kOtherDevicePrompt, current);
    });
    qApp->installEventFilter(this);
    window.installEventFilter(this);

    // The window's captions in the user's language; the pages write some captions again when
    // they are shown or another page is chosen, so those are translated again then.
    TranslateWindow(window_, ActiveLanguage());
    if (auto* pages = window_.findChild<QTabWidget*>(QStringLiteral("PageControl1"))) {
        connect(pages, &QTabWidget::currentChanged, this,
                [this] { TranslateWindow(window_, ActiveLanguage()); });
    }
    for (const char* name : {"DiagnosticsGrid", "InfoGrid"}) {
        if (auto* grid = window_.findChild<QTableWidget*>(QString::fromLatin1(name))) {
            connect(grid, &QTableWidget::itemChanged, this, [](QTableWidgetItem* item) {
                const TextEntry* entry = WindowCaption(item->text().trimmed().toStdString());
                if (entry != nullptr && ActiveLanguage() != Language::English) {
                    const QString text = QString::fromStdString(Text(entry->id));
                    if (text != item->text()) {
                        item->setText(text);
                    }
                }
            });
        }
    }
}

void WindowShell::makeReadable() {
    // Every tab in view: the tab bar asks for the room of all its tabs instead of scrolling.
    if (auto* pages = window_.findChild<QTabWidget*>(QStringLiteral("PageControl1"))) {
        pages->tabBar()->setUsesScrollButtons(false);
        pages->tabBar()->setElideMode(Qt::ElideNone);
        pages->installEventFilter(this);
        // Before the first Connect the page area says what to do.
        // The hint takes the pages' place in the widget that holds them (inside the scroll area).
        if (QWidget* central = pages->parentWidget(); central && central->layout()) {
            hint_ = new QLabel(QString::fromStdString(Text("IDS_W_EMPTY_HINT")), central);
            hint_->setObjectName(QStringLiteral("EmptyArea_Label"));
            hint_->setAlignment(Qt::AlignCenter);
            hint_->setWordWrap(true);
            hint_->setMargin(24);
            central->layout()->addWidget(hint_);
            // While a local gyro calibration runs its panel stands in for the pages: the unit is
            // connected and working, so the hint stays away.
            gyroPanel_ = central->findChild<QWidget*>(QStringLiteral("LocalGyroCal_Panel"));
            if (gyroPanel_ != nullptr) {
                gyroPanel_->installEventFilter(this);
            }
            updateHint();
        }
    }
    // The grids of the Diagnostics and Info pages: headings as wide as they are, values in the
    // rest, which is at least as wide as the longest value the cells show.
    for (const char* name : {"DiagnosticsGrid", "InfoGrid"}) {
        if (auto* grid = window_.findChild<QTableWidget*>(QString::fromLatin1(name))) {
            grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
            grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
            QFont bold = grid->font();
            bold.setBold(true);
            const int headings =
                QFontMetrics(bold).horizontalAdvance(QStringLiteral("GPS Engine Update Rate"));
            const int values = grid->fontMetrics().horizontalAdvance(
                QStringLiteral("248.55 Max mph @ 00:00:00.00"));
            grid->setMinimumWidth(headings + values + 4 * kCellPadding);
        }
    }
    // The step text of a sequence is never cut: the activity panel keeps the room of the
    // longest of them.
    if (auto* activity = window_.findChild<QLabel*>(QStringLiteral("ActivityPanel"))) {
        const QFontMetrics metrics = activity->fontMetrics();
        int widest = 0;
        for (const std::string& text :
             {Text("IDS_DETECTBAUDRATE") + " 115200", Text("IDS_READING_EEPROM") + " 100.00%",
              Text("IDS_WRITING_EEPROM") + " 100.00%", Text("IDS_GETFIRMWAREREVISION"),
              Text("IDS_GETFIRMWAREVERSION"), Text("IDS_FORCEGPSFIRMWARE"),
              Text("IDS_HARDWARE_REVISION"), Text("IDS_RESET_EEPROM"),
              std::string("Performing coldstart please wait...")}) {
            widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(text)));
        }
        activity->setMinimumWidth(widest + 8);
    }
    // The status bar's own message for a device found again.
    if (QStatusBar* bar = window_.statusBar()) {
        moved_ = new QLabel(bar);
        moved_->setObjectName(QStringLiteral("PortMoved_Label"));
        bar->addPermanentWidget(moved_);
        moved_->hide();
    }
}

void WindowShell::updateHint() {
    const auto* pages = window_.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    const bool pagesShown = pages != nullptr && !pages->isHidden();
    const bool gyroShown = gyroPanel_ != nullptr && !gyroPanel_->isHidden();
    hint_->setVisible(!pagesShown && !gyroShown);
}

void WindowShell::addLivePlot(Clock& clock) {
    QWidget* page = window_.findChild<QWidget*>(QStringLiteral("Diagnostics_TabSheet"));
    if (page == nullptr || page->layout() == nullptr) {
        return;
    }
    plot_ = new LivePlot(
        window_, [&clock] { return clock.nowMs(); }, page);
    page->layout()->addWidget(plot_);
}

void WindowShell::watchDeviceMoves() {
    auto* watch = new QTimer(this);
    watch->setInterval(kDeviceWatchMs);
    connect(watch, &QTimer::timeout, this, &WindowShell::FollowMovedDevice);
    watch->start();
    connect(&window_.PortMenu(), &ComPortMenu::deviceMoved, this,
            [this](const QString& from, const QString& to) {
                if (moved_ == nullptr) {
                    return;
                }
                moved_->setText(QStringLiteral("Unit found again at %1 (was %2)").arg(to, from));
                moved_->show();
                QTimer::singleShot(kMovedMessageMs, moved_, &QWidget::hide);
            });
}

void WindowShell::FollowMovedDevice() {
    if (window_.Comms().Busy || window_.PendingAction() != 0) {
        return;
    }
    const std::string moved = window_.PortMenu().FollowMovedDevice();
    // The unit's port went away under the program (the running work ended with an error naming
    // it): once the device is back at its path it is opened again, and the status bar says so
    // as when the device comes back under another path; Connect then works at once.
    SerialPort& port = window_.Port();
    if (moved.empty() && port.isLost() && !port.isOpen() && port.open() && moved_ != nullptr) {
        moved_->setText(QStringLiteral("Unit found again at %1")
                            .arg(QString::fromStdString(port.deviceName())));
        moved_->show();
        QTimer::singleShot(kMovedMessageMs, moved_, &QWidget::hide);
    }
    if (!window_.Production() || !window_.ConnectAtStart()) {
        return;
    }
    // A production station with "Connect at start": a unit swapped in on the unit's USB port
    // is connected by itself, whether its device comes back at the same path, as the same
    // device under a new path, or as the one new device on the machine since the unit's went
    // (a unit with its own adapter, given the next free path).
    ComPortMenu& ports = window_.PortMenu();
    const bool present = ports.ChosenDevicePresent();
    const bool cameBack = present && !devicePresent_;
    std::string swappedIn;
    if (!present && devicePresent_) {
        // The unit's device went: the handle belongs to it, and what is on the machine now is
        // not the next unit.
        window_.Port().close();
        devicesWhenGone_ = ports.ListedDevices();
    } else if (!present && moved.empty()) {
        std::vector<std::string> added;
        for (const std::string& device : ports.ListedDevices()) {
            if (std::find(devicesWhenGone_.begin(), devicesWhenGone_.end(), device) ==
                devicesWhenGone_.end()) {
                added.push_back(device);
            }
        }
        if (added.size() == 1) {
            swappedIn = added.front();
        }
    }
    devicePresent_ = present;
    if (!moved.empty() || cameBack || !swappedIn.empty()) {
        if (cameBack || !swappedIn.empty()) {
            window_.Port().close();
            if (!ports.SelectDevice(swappedIn.empty() ? window_.Port().deviceName() : swappedIn)) {
                return;  // not free yet: the next look tries again
            }
            devicePresent_ = true;
        }
        window_.TBItem6Click();
    }
}

void WindowShell::CloseWithoutQuestion() {
    askBeforeClosing_ = false;
    window_.close();
    askBeforeClosing_ = true;
}

void WindowShell::Abort_ItemClick() {
    if (!window_.Comms().Busy || window_.Engine().Aborted()) {
        return;
    }
    window_.Engine().Close_BtnClick();
}

void WindowShell::About_ItemClick() {
    ShowAbout(&window_, window_.windowTitle());
}

bool WindowShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Close) {
        // A running sequence is only asked to stop (the window's own rule); otherwise unsaved
        // edits are not thrown away without asking.
        // Qt may deliver one close as two events: the answer given holds for both.
        if (askBeforeClosing_ && !closeConfirmed_ && !window_.Comms().Busy &&
            window_.UnsavedChanges()) {
            if (!window_.Ui().askYesNo(Text("IDS_CLOSE_UNSAVED"))) {
                event->ignore();
                return true;
            }
            closeConfirmed_ = true;
        }
        return false;
    }
    if (watched == &window_ && event->type() == QEvent::Show) {
        closeConfirmed_ = false;
    }
    if (hint_ != nullptr &&
        (watched->objectName() == QStringLiteral("PageControl1") || watched == gyroPanel_) &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        updateHint();
    }
    if (hint_ != nullptr && watched->objectName() == QStringLiteral("PageControl1") &&
        event->type() == QEvent::Show) {
        TranslateWindow(window_, ActiveLanguage());
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Only a key typed into the main window: a dialog over it keeps its Escape.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget != nullptr && widget->window() == &window_ && window_.Comms().Busy) {
            Abort_ItemClick();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velsetup
