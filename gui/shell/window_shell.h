// The main window's shell commands beside the unit work: the Help menu with the About window, the
// Abort toolbar button and the Escape key that stop a running exchange, and the question before
// closing with unsaved edits.
#pragma once

#include <QObject>
#include <string>
#include <vector>

#include "core/link/clock.h"

class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace velsetup {

class TMain;
class LivePlot;

inline constexpr const char* kAbortCaption = "Abort";

class WindowShell : public QObject {
    Q_OBJECT

  public:
    // Adds its commands to window's toolbar; owned by the window.
    // clock is the window's clock (the live plot's time).
    WindowShell(TMain& window, Clock& clock);

    // The Abort command: stops the running sequence or request (the link's own Abort); does
    // nothing while no exchange runs.
    void Abort_ItemClick();
    void About_ItemClick();
    // Closes the main window as Close does, without the question about unsaved edits (the
    // program is being ended from outside).
    void CloseWithoutQuestion();
    // Looks whether the unit's chosen USB device came back under another path and chooses it
    // there (runs every second while no exchange runs).
    void FollowMovedDevice();
    LivePlot* Plot() const { return plot_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void makeReadable();
    void addLivePlot(Clock& clock);
    void watchDeviceMoves();
    // The no-unit hint shows exactly while neither the pages nor the local gyro panel do.
    void updateHint();

    TMain& window_;
    QAction* Abort_Item_ = nullptr;
    QMenu* Help_Menu_ = nullptr;
    QAction* About_Item_ = nullptr;
    bool askBeforeClosing_ = true;
    bool closeConfirmed_ = false;
    QLabel* hint_ = nullptr;
    QWidget* gyroPanel_ = nullptr;
    QLabel* moved_ = nullptr;
    LivePlot* plot_ = nullptr;
    // Whether the unit's chosen device was there at the last look (production reconnect).
    bool devicePresent_ = true;
    // The serial devices on the machine when the unit's device went (production reconnect).
    std::vector<std::string> devicesWhenGone_;
};

}  // namespace velsetup
