#include "gui/shell/check_prev_inst.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace velsetup {

namespace {

// How long a second copy tries to reach the first: the first may hold the lock a moment before
// it listens.
constexpr int kHandOverMs = 3000;
constexpr int kConnectStepMs = 100;
constexpr char kAcknowledgment = 'K';

QString UserName() {
#ifndef _WIN32
    return QString::number(getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

}  // namespace

TCheckPrevInst::TCheckPrevInst(const QString& title, const QString& folder, QObject* parent)
    : QObject(parent),
      name_(ServerName(title)),
      folder_(folder.isEmpty() ? QDir::tempPath() : folder) {
    setObjectName(QStringLiteral("CheckPrevInst"));
}

TCheckPrevInst::~TCheckPrevInst() {
    if (server_ != nullptr) {
        server_->close();
    }
}

QString TCheckPrevInst::ServerName(const QString& title) {
    QString name;
    for (const QChar c : title + QLatin1Char('-') + UserName()) {
        name += (c.isLetterOrNumber() || c == QLatin1Char('-')) && c.unicode() < 128
                    ? c
                    : QLatin1Char('_');
    }
    return name;
}

QString TCheckPrevInst::serverPath() const {
#ifdef _WIN32
    return name_;  // a named pipe
#else
    return QDir(folder_).filePath(name_ + QStringLiteral(".socket"));
#endif
}

TCheckPrevInst::Outcome TCheckPrevInst::CheckPreviousInstance(const QStringList& arguments) {
    // The lock decides who is first; QLockFile takes over a lock whose process is gone.
    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(name_ + QStringLiteral(".lock")));
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        // A socket file left by a copy that crashed would refuse the listen.
        QLocalServer::removeServer(serverPath());
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &TCheckPrevInst::acceptConnection);
        (void)server_->listen(serverPath());
        return Outcome::FirstCopy;
    }

    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < kHandOverMs) {
        QLocalSocket socket;
        socket.connectToServer(serverPath());
        if (!socket.waitForConnected(kConnectStepMs)) {
            QThread::msleep(kConnectStepMs);
            continue;
        }
        QByteArray message;
        {
            QDataStream stream(&message, QIODevice::WriteOnly);
            stream << arguments;
        }
        socket.write(message);
        if (socket.waitForBytesWritten(kHandOverMs) && socket.waitForReadyRead(kHandOverMs) &&
            socket.read(1) == QByteArray(1, kAcknowledgment)) {
            return Outcome::HandedOver;
        }
    }
    return Outcome::NotReachable;
}

void TCheckPrevInst::acceptConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // The arguments come as one QDataStream record; wait until it is complete.
            QDataStream stream(socket);
            stream.startTransaction();
            QStringList arguments;
            stream >> arguments;
            if (!stream.commitTransaction()) {
                return;
            }
            socket->write(QByteArray(1, kAcknowledgment));
            socket->flush();
            emit argumentsReceived(arguments);
        });
    }
}

}  // namespace velsetup
