// The bench meter's port menu.
#include "gui/widgets/cv_com_port.h"

#include <QAction>
#include <QPainter>
#include <QPixmap>

#include "core/link/port_naming.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

namespace {

constexpr int kPictureSize = 24;

// COM_ICON: a serial connector.
QIcon ConnectorPicture() {
    QPixmap pixmap(kPictureSize, kPictureSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(40, 60, 110));
    painter.setBrush(QColor(90, 130, 210));
    QPolygonF shell;
    // The shell is a trapezoid from y 6 to 18, 20 pixels wide at the top narrowing to 14 at the
    // bottom, like a D-sub connector seen face on.
    shell << QPointF(2, 6) << QPointF(22, 6) << QPointF(19, 18) << QPointF(5, 18);
    painter.drawPolygon(shell);
    painter.setBrush(Qt::white);
    // Two rows of white pins 3.25 apart: five on y 10 from x 5.5 to 18.5, then four on y 14 from x
    // 7.0 to 16.75.
    for (int i = 0; i < 5; ++i) {
        painter.drawEllipse(QPointF(5.5 + i * 3.25, 10), 1.0, 1.0);
    }
    for (int i = 0; i < 4; ++i) {
        painter.drawEllipse(QPointF(7.0 + i * 3.25, 14), 1.0, 1.0);
    }
    return QIcon(pixmap);
}

// DISCONNECTED_ICON and CONNECTED_ICON: a grey plug apart from its socket, a green one in it.
QIcon PlugPicture(bool connected) {
    QPixmap pixmap(kPictureSize, kPictureSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = connected ? QColor(30, 160, 60) : QColor(150, 150, 150);
    painter.setPen(QPen(colour.darker(150), 2));
    painter.setBrush(colour);
    // gap / 2 is 2 in integer division, so a disconnected plug's pins stop at x 11 and its socket
    // starts at x 16, 6 wide, leaving a break. With gap 0 the pins reach x 13 and the socket spans
    // 14 to 22.
    const int gap = connected ? 0 : 5;
    painter.drawRect(2, 8, 8, 8);                // plug
    painter.drawLine(10, 10, 13 - gap / 2, 10);  // pins
    painter.drawLine(10, 14, 13 - gap / 2, 14);
    painter.drawRect(14 + gap / 2, 6, 8 - gap / 2, 12);  // socket
    return QIcon(pixmap);
}

}  // namespace

TCVCOMPort::TCVCOMPort(SwitchedPort& meterPort, SerialPort& device, SerialPort* simulated,
                       Clock& clock, EventPump& pump, TRegistryRoutines& options, Lister listPorts,
                       Probe checkPort, QObject* parent, std::string instanceName)
    : QObject(parent),
      meterPort_(meterPort),
      device_(device),
      simulated_(simulated),
      clock_(clock),
      pump_(pump),
      options_(options),
      listPorts_(std::move(listPorts)),
      checkPort_(std::move(checkPort)),
      instance_(std::move(instanceName)) {
    setObjectName(QString::fromStdString(instance_));
    // The positions matter: pictures_[0] is the submenu's own icon, [1] and [2] the grey and green
    // plugs; pictureOf and showPictures read them by index.
    pictures_[0] = ConnectorPicture();
    pictures_[1] = PlugPicture(false);
    pictures_[2] = PlugPicture(true);
}

TCVCOMPort::~TCVCOMPort() {
    // clearPortActions dereferences submenu_, so it runs only while the submenu still exists.
    // submenu_ is a QPointer, which turns null once that menu has been deleted.
    if (submenu_) {
        clearPortActions();
    }
}

void TCVCOMPort::attach(SerialPort& line) {
    // The new line runs with the settings the meter's driver gave the port.
    const std::int32_t rate = meterPort_.baudRate();
    const bool dtr = meterPort_.dataTerminalReady();
    const bool rts = meterPort_.requestToSend();
    meterPort_.attach(line);
    meterPort_.setBaudRate(rate);
    meterPort_.setControlLines(dtr, rts);
}

QIcon TCVCOMPort::pictureOf(PortImage image) const {
    // An image with no picture gives a negative index and an empty icon instead of an access
    // outside pictures_.
    const int index = ImageIndex(image);
    return index < 0 ? QIcon() : pictures_[index];
}

void TCVCOMPort::CreateCOMMenu(QMenu* comMenu) {
    // Tearing down first makes a repeated call replace the submenu instead of adding a second one,
    // and closes whatever port was open.
    DestroyCOMMenu();
    language_ = ReadComMenuLanguage(options_);
    if (comMenu == nullptr) {
        return;  // no port menu without the menu to put it in
    }
    comMenu_ = comMenu;

    std::string device = ReadRememberedPort(options_, instance_);
    if (listPorts_) {
        const SystemPortList list = listPorts_(device);
        if (list.available) {
            // The remembered device is checked for a move only when the system list could be read.
            // A new path replaces it here and in the stored options, so later starts use it
            // directly.
            if (const auto moved = RelocatedMeter(device, list.ports)) {
                device = *moved;
                StoreRememberedPort(options_, instance_, device);
            }
        }
    }
    // A fresh menu always starts on the real device, even if the simulated meter was chosen
    // before.
    simulatedChosen_ = false;
    attach(device_);
    device_.setDeviceName(device);
    // With AutoOpen off the name is set but the port stays closed. A failed open clears the name,
    // so RefreshPortList then sees no chosen device.
    if (!device.empty() && autoOpen_ && !device_.open()) {
        device_.setDeviceName("");
    }

    submenu_ = new QMenu(QString::fromStdString(ComSubmenuCaption(language_)), comMenu);
    submenu_->setObjectName(QString::fromStdString(instance_ + "_Menu"));
    submenu_->setIcon(pictures_[0]);
    comMenu->addMenu(submenu_);
    // The separator and simulated item exist only with a simulated line. Port items are later
    // inserted before separator_; with no separator, insertAction appends them at the end.
    if (simulated_ != nullptr) {
        separator_ = submenu_->addSeparator();
        simulatedItem_ = submenu_->addAction(WindowText(kSimulatedMeterCaption));
        simulatedItem_->setObjectName(QStringLiteral("SimulatedMeter_Item"));
        connect(simulatedItem_, &QAction::triggered, this, &TCVCOMPort::SelectSimulated);
    }
    // Rebuilding on aboutToShow lists ports plugged in or removed since the menu was last opened.
    connect(submenu_, &QMenu::aboutToShow, this, &TCVCOMPort::RefreshPortList);
    RefreshPortList();
}

void TCVCOMPort::DestroyCOMMenu() {
    meterPort_.close();
    if (submenu_) {
        clearPortActions();
        if (comMenu_) {
            comMenu_->removeAction(submenu_->menuAction());
        }
        delete submenu_;
        separator_ = nullptr;
        simulatedItem_ = nullptr;
    }
}

void TCVCOMPort::clearPortActions() {
    for (QAction* action : actions_) {
        submenu_->removeAction(action);
        delete action;
    }
    actions_.clear();
}

void TCVCOMPort::RefreshPortList() {
    if (!submenu_) {
        return;
    }
    // Old actions go before the new list is built, so actions_ and menu_.items match index for
    // index, which the SelectPort lambdas rely on.
    clearPortActions();

    // While the simulated meter is chosen no device is the chosen one.
    const std::string chosen = simulatedChosen_ ? std::string() : device_.deviceName();
    SystemPortList list = listPorts_ ? listPorts_(chosen) : SystemPortList{false, {}};
    MeterPortInput input;
    input.systemListAvailable = list.available;
    input.ports = std::move(list.ports);
    for (const auto& entry : input.ports) {
        // Each listed device is probed; without a probe every port counts as NotThere.
        input.probes.push_back(checkPort_ ? ProbeResultOf(checkPort_(entry.device))
                                          : ProbeResult::NotThere);
    }
    input.chosenDevice = chosen;
    input.chosenOpen = !simulatedChosen_ && device_.isOpen();
    menu_ = BuildMeterPortMenu(input);
    if (menu_.closeChosen) {
        device_.close();  // the meter's device has gone
    }

    for (std::size_t i = 0; i < menu_.items.size(); ++i) {
        const auto& item = menu_.items[i];
        auto* action = new QAction(QString::fromStdString(item.caption), submenu_);
        // The prefix is objectName(), the instance name set in the constructor.
        action->setObjectName(QStringLiteral("%1_Item%2").arg(objectName()).arg(i));
        action->setData(item.tag);
        action->setEnabled(item.enabled);
        action->setVisible(item.visible);
        action->setIconVisibleInMenu(true);
        // The lambda captures a position, not a device, so it stays meaningful only until the next
        // refresh replaces menu_.
        connect(action, &QAction::triggered, this, [this, i] { SelectPort(i); });
        submenu_->insertAction(separator_, action);
        actions_.push_back(action);
    }
    showPictures();
    emit portChanged();
}

void TCVCOMPort::showPictures() {
    // Bounded by both sizes in case the two lists differ in length.
    for (std::size_t i = 0; i < actions_.size() && i < menu_.items.size(); ++i) {
        actions_[i]->setIcon(pictureOf(menu_.items[i].image));
    }
    if (simulatedItem_ != nullptr) {
        // The simulated item shows the green plug only while it is chosen and the switched port is
        // open; otherwise it has no icon.
        simulatedItem_->setIcon(simulatedChosen_ && meterPort_.isOpen() ? pictures_[2] : QIcon());
    }
}

void TCVCOMPort::SelectPort(std::size_t index) {
    // An index beyond the current items is ignored.
    if (index >= menu_.items.size()) {
        return;
    }
    if (simulatedChosen_) {
        // The switched port is still on the simulated line here, so this closes that line before
        // the device is attached again.
        meterPort_.close();
        simulatedChosen_ = false;
    }
    attach(device_);
    (void)ChooseMeterPort(menu_, index, device_, clock_, pump_, options_, instance_);
    showPictures();
    emit portChanged();
}

void TCVCOMPort::SelectSimulated() {
    if (simulated_ == nullptr) {
        return;
    }
    // Clearing every port item's image leaves no port marked as chosen while the simulated line is
    // in use; the next RefreshPortList rebuilds them.
    for (auto& item : menu_.items) {
        item.image = PortImage::None;
    }
    simulatedChosen_ = true;
    attach(*simulated_);
    (void)meterPort_.open();
    showPictures();
    emit portChanged();
}

std::string TCVCOMPort::ChosenDevice() const {
    return simulatedChosen_ ? std::string(kSimulatedMeterCaption) : device_.deviceName();
}

std::string TCVCOMPort::PortLabel() const {
    if (simulatedChosen_) {
        return kSimulatedMeterCaption;
    }
    return PortCaption(device_.deviceName());
}

}  // namespace velsetup
