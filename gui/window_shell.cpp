#include "gui/window_shell.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "core/text/texts.h"
#include "gui/about_form.h"
#include "gui/main_window.h"

namespace velsetup {

WindowShell::WindowShell(TMain& window) : QObject(&window), window_(window) {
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

    window.PortMenu().setDeviceQuestion([&window](const std::string& current) {
        return window.Ui().inputBox(
            kOtherDeviceCaption,
            "The unit's serial device (for example /dev/ttyUSB0 or /dev/pts/3):", current);
    });
    qApp->installEventFilter(this);
    window.installEventFilter(this);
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
