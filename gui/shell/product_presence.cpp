#include "gui/shell/product_presence.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>

namespace velsetup {

namespace {

QDBusMessage Signal(const char* name, const QString& title) {
    QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(kPresencePath),
                                                      QString::fromLatin1(kPresenceInterface),
                                                      QString::fromLatin1(name));
    message << title;
    return message;
}

}  // namespace

bool SessionBusAvailable() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    // The bus a user session starts at its usual place, which the bus library finds by itself.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

ProductPresence::ProductPresence(const QString& title, QObject* parent)
    : QObject(parent), title_(title) {
    setObjectName(QStringLiteral("ProductPresence"));
    if (!SessionBusAvailable()) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    onBus_ = bus.connect(QString(), QString::fromLatin1(kPresencePath),
                         QString::fromLatin1(kPresenceInterface), QStringLiteral("IsAnyoneThere"),
                         this, SLOT(IsAnyoneThere()));
}

ProductPresence::~ProductPresence() {
    announceClosing();
}

void ProductPresence::IsAnyoneThere() {
    QDBusConnection::sessionBus().send(Signal("YesIAm", title_));
}

void ProductPresence::announceClosing() {
    if (!onBus_ || closingSent_) {
        return;
    }
    closingSent_ = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.send(Signal("Closing", title_));
    // The bus answers in order: once this call returns, the signal has left the program, even
    // when the program ends right after.
    if (QDBusConnectionInterface* daemon = bus.interface()) {
        (void)daemon->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    }
}

}  // namespace velsetup
