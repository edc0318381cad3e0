// The "COM Port" submenu of the unit's port.
#include "gui/widgets/com_port_menu.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "core/link/port_naming.h"
#include "core/text/texts.h"
#include "gui/widgets/window_language.h"

namespace velsetup {

namespace {

// The pictures of the menu's image list: a port opened by choosing it (blue), the chosen port
// while closed (grey), the chosen port while open (green).
QIcon Dot(const QColor& colour) {
    // Draws a 10 px circle at (3,3) inside a transparent 16×16 pixmap, antialiased, with an
    // outline darker than the fill by a factor of 1.5.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(150));
    painter.setBrush(colour);
    painter.drawEllipse(3, 3, 10, 10);
    return QIcon(pixmap);
}

}  // namespace

ComPortMenu::ComPortMenu(SwitchedPort& unitPort, SerialPort& device, SerialPort* simulated,
                         Clock& clock, EventPump& pump, TRegistryRoutines& options,
                         bool allowVirtualPorts, PortLister listPorts, PortProbe checkPort,
                         QObject* parent)
    : QObject(parent),
      unitPort_(unitPort),
      device_(device),
      simulated_(simulated),
      clock_(clock),
      pump_(pump),
      options_(options),
      allowVirtualPorts_(allowVirtualPorts),
      listPorts_(std::move(listPorts)),
      checkPort_(std::move(checkPort)) {
    // pictureOf indexes this array through ImageIndex, so these three slots must keep the order
    // that ImageIndex returns.
    pictures_[0] = Dot(QColor(40, 110, 220));
    pictures_[1] = Dot(QColor(160, 160, 160));
    pictures_[2] = Dot(QColor(30, 170, 60));
}

// submenu_ is a QPointer and is null when the parent menu already deleted it; the port actions are
// removed only while it lives. Unlike DestroyMenus, the port is not closed here.
ComPortMenu::~ComPortMenu() {
    if (submenu_) {
        clearPortActions();
    }
}

QIcon ComPortMenu::pictureOf(PortImage image) const {
    const int index = ImageIndex(image);
    // An image with no slot (negative index) shows no icon.
    return index < 0 ? QIcon() : pictures_[index];
}

void ComPortMenu::BuildMenus(QMenu* parent) {
    // Destroying first keeps repeated builds from stacking submenus; it also closes the unit port,
    // which RefreshPortMenu(true) below may reopen.
    DestroyMenus();
    parent_ = parent;
    submenu_ = new QMenu(QString::fromStdString(Text("IDS_COMPORT")), parent);
    submenu_->setObjectName(QStringLiteral("COMPort_Menu"));
    submenu_->setIcon(pictures_[0]);
    // Inserting before the parent's first action makes the submenu the first item; for an empty
    // parent the null position appends it.
    QAction* first = parent->actions().isEmpty() ? nullptr : parent->actions().constFirst();
    parent->insertMenu(first, submenu_);
    // Port items are always inserted above this separator, so the fixed entries below it stay at
    // the bottom.
    separator_ = submenu_->addSeparator();
    otherDeviceItem_ = submenu_->addAction(WindowText(kOtherDeviceCaption));
    otherDeviceItem_->setObjectName(QStringLiteral("OtherDevice_Item"));
    connect(otherDeviceItem_, &QAction::triggered, this, &ComPortMenu::OtherDevice_ItemClick);
    if (simulated_ != nullptr) {
        simulatedItem_ = submenu_->addAction(WindowText(kSimulatedUnitCaption));
        simulatedItem_->setObjectName(QStringLiteral("SimulatedUnit_Item"));
        connect(simulatedItem_, &QAction::triggered, this, &ComPortMenu::SelectSimulated);
    }
    connect(submenu_, &QMenu::aboutToShow, this, [this] { RefreshPortMenu(true); });
    RefreshPortMenu(true);
}

void ComPortMenu::DestroyMenus() {
    if (submenu_) {
        clearPortActions();
        if (parent_) {
            parent_->removeAction(submenu_->menuAction());
        }
        // The separator and the fixed entries were added to the submenu and go with it, so only
        // their pointers are cleared.
        delete submenu_;
        separator_ = nullptr;
        simulatedItem_ = nullptr;
        otherDeviceItem_ = nullptr;
    }
    // Runs even when no submenu exists.
    unitPort_.close();
}

// Must only be called while submenu_ exists.
void ComPortMenu::clearPortActions() {
    for (QAction* action : actions_) {
        submenu_->removeAction(action);
        delete action;
    }
    actions_.clear();
}

void ComPortMenu::RefreshPortMenu(bool openSelected) {
    if (!submenu_) {
        return;
    }
    clearPortActions();

    // While the simulated unit is chosen no device is the chosen one, and none is opened.
    const std::string chosen = simulatedChosen_ ? std::string() : device_.deviceName();
    // Without a lister the list is empty and reports nothing available.
    SystemPortList list = listPorts_ ? listPorts_(chosen) : SystemPortList{};
    // Runs before the ports are moved into input, while list.ports still holds them.
    rememberIdentity(list.ports);
    PortMenuInput input;
    input.naming = kHostPortNaming;
    input.systemListAvailable = list.available;
    input.ports = std::move(list.ports);
    for (auto& entry : input.ports) {
        if (PortNeedsProbe(entry, allowVirtualPorts_, input.naming)) {
            // probeOk is true only when a probe exists and returns 0; any other result, or no
            // probe, leaves the port marked as failing.
            entry.probeOk = checkPort_ && checkPort_(entry.device) == 0;
        }
    }
    input.allowVirtualPorts = allowVirtualPorts_;
    input.chosenDevice = chosen;
    input.chosenOpen = !simulatedChosen_ && device_.isOpen();
    input.openSelected = openSelected && !simulatedChosen_;

    menu_ = BuildPortMenu(input);
    // While the simulated line is chosen, the rule opens nothing, so its line is opened here
    // instead, unless it is already open.
    if (simulatedChosen_ && openSelected && !unitPort_.isOpen()) {
        (void)unitPort_.open();
    }
    if (menu_.openChosen) {
        // A failure shows as the item's picture and in the status bar; Connect reports why.
        (void)device_.open();
        ApplyOpenResult(menu_, device_.isOpen());
    }

    for (std::size_t i = 0; i < menu_.items.size(); ++i) {
        const auto& item = menu_.items[i];
        auto* action = new QAction(QString::fromStdString(item.caption), submenu_);
        action->setObjectName(QStringLiteral("COMPort_Item%1").arg(i));
        action->setData(item.tag);
        action->setEnabled(item.enabled);
        action->setIconVisibleInMenu(true);
        // The action keeps index i into menu_.items. This holds because the actions are rebuilt on
        // every refresh that replaces menu_.
        connect(action, &QAction::triggered, this, [this, i] { SelectPort(i); });
        submenu_->insertAction(separator_, action);
        actions_.push_back(action);
    }
    showPictures();
    emit portChanged();
}

void ComPortMenu::showPictures() {
    for (std::size_t i = 0; i < actions_.size() && i < menu_.items.size(); ++i) {
        actions_[i]->setIcon(pictureOf(menu_.items[i].image));
    }
    if (simulatedItem_ != nullptr) {
        // The simulated entry shows the blue dot only while it is chosen and the unit port is
        // open; otherwise it has no icon.
        simulatedItem_->setIcon(simulatedChosen_ && unitPort_.isOpen() ? pictures_[0] : QIcon());
    }
}

void ComPortMenu::SelectPort(std::size_t index) {
    // Ignored for an index past the current items, or while the busy check reports work running.
    if (index >= menu_.items.size() || (busy_ && busy_())) {
        return;
    }
    simulatedChosen_ = false;
    // The unit port is switched back to the device before selecting, so a selection made while the
    // simulated line was in use reaches the device. The velsetup:: qualifier calls the free
    // function, not this member.
    unitPort_.attach(device_);
    (void)velsetup::SelectPort(menu_, index, device_, clock_, pump_, options_, kHostPortNaming);
    showPictures();
    emit portChanged();
}

void ComPortMenu::SelectSimulated() {
    if (simulated_ == nullptr || (busy_ && busy_())) {
        return;
    }
    // Clears every device line's chosen state and picture, so none looks chosen while the
    // simulated line is.
    for (auto& item : menu_.items) {
        item.image = PortImage::None;
        item.chosen = false;
        item.imageFollowsOpen = false;
    }
    simulatedChosen_ = true;
    unitPort_.attach(*simulated_);
    (void)unitPort_.open();
    showPictures();
    emit portChanged();
}

bool ComPortMenu::SelectDevice(const std::string& device) {
    if (device.empty() || (busy_ && busy_())) {
        return false;
    }
    simulatedChosen_ = false;
    unitPort_.attach(device_);
    // The device as the one item of a menu: chosen, opened and stored as any item is.
    PortMenu single;
    single.items.push_back(PortMenuItem{PortCaption(device, kHostPortNaming), device});
    const bool opened =
        velsetup::SelectPort(single, 0, device_, clock_, pump_, options_, kHostPortNaming);
    RefreshPortMenu(false);
    emit portChanged();
    return opened;
}

void ComPortMenu::OtherDevice_ItemClick() {
    if (!askDevice_ || (busy_ && busy_())) {
        return;
    }
    // The question defaults to the current device, or to nothing while the simulated line is
    // chosen. A cancel (nullopt) or an empty answer changes nothing.
    const std::optional<std::string> device =
        askDevice_(simulatedChosen_ ? std::string() : device_.deviceName());
    if (device && !device->empty()) {
        (void)SelectDevice(*device);
    }
}

// Takes the identity of the first listed entry at the chosen path. When the path is not listed,
// the earlier identity is kept, so the device can still be recognised after it reappears
// elsewhere.
void ComPortMenu::rememberIdentity(const std::vector<PortEntry>& ports) {
    if (simulatedChosen_) {
        return;
    }
    for (const PortEntry& entry : ports) {
        if (entry.device == device_.deviceName()) {
            chosenIdentity_ = IdentityOf(entry);
            return;
        }
    }
}

std::string ComPortMenu::FollowMovedDevice() {
    if (simulatedChosen_ || !chosenIdentity_ || !listPorts_ || (busy_ && busy_())) {
        return {};
    }
    const std::string was = device_.deviceName();
    const SystemPortList list = listPorts_(was);
    const std::optional<std::string> now = MovedDevice(*chosenIdentity_, was, list.ports);
    // Nothing moved: the identity is refreshed from this listing, and an empty string is returned.
    if (!now) {
        rememberIdentity(list.ports);
        return {};
    }
    (void)SelectDevice(*now);
    emit deviceMoved(QString::fromStdString(was), QString::fromStdString(*now));
    return *now;
}

// Only an exact path match in the current listing counts; with no chosen path or no lister the
// answer is false.
bool ComPortMenu::ChosenDevicePresent() {
    if (simulatedChosen_) {
        return true;
    }
    const std::string chosen = device_.deviceName();
    if (chosen.empty() || !listPorts_) {
        return false;
    }
    const SystemPortList list = listPorts_(chosen);
    for (const PortEntry& entry : list.ports) {
        if (entry.device == chosen) {
            return true;
        }
    }
    return false;
}

// The current device name is passed to the lister, as in every other listing call here; no lister
// yields an empty list.
std::vector<std::string> ComPortMenu::ListedDevices() {
    std::vector<std::string> devices;
    if (listPorts_) {
        for (const PortEntry& entry : listPorts_(device_.deviceName()).ports) {
            devices.push_back(entry.device);
        }
    }
    return devices;
}

bool ComPortMenu::PortChosen() const {
    return simulatedChosen_ || !device_.deviceName().empty();
}

std::string ComPortMenu::PortLabel() const {
    if (simulatedChosen_) {
        return kSimulatedUnitCaption;
    }
    return PortCaption(device_.deviceName(), kHostPortNaming);
}

void ComPortMenu::ForgetPort() {
    if (simulatedChosen_) {
        return;  // the simulated line always opens
    }
    // Only the stored path is cleared; PortChosen and PortLabel then report no device.
    device_.setDeviceName("");
    emit portChanged();
}

}  // namespace velsetup
