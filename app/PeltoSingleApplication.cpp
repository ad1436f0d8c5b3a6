#include "app/PeltoSingleApplication.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace {

// The running instance answers this byte once it has read the whole text.
const char ackByte = '\x06';

QString runtimeDirectory()
{
    // XDG_RUNTIME_DIR when set; otherwise Qt's private per-user fallback,
    // which it creates with mode 0700.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

} // namespace

PeltoSingleApplication::PeltoSingleApplication(int &argc, char **argv, bool gui)
    : QApplication(argc, argv)
{
    Q_UNUSED(gui) // Qt 5 has no non-GUI QApplication; always a GUI application.

    // A lock left by an instance that died is taken over; one held by a live
    // process is not (it also holds a file lock on it).
    lock = new QLockFile(lockPath());
    if (lock->tryLock(0)) {
        startListening();
        return;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        otherRunning = true;
        return;
    }
    // The lock cannot be made at all (e.g. the runtime directory is not
    // writable): run as the only instance rather than not at all.
    startListening();
}

PeltoSingleApplication::~PeltoSingleApplication()
{
    delete server;
    delete lock;
}

QString PeltoSingleApplication::instanceKey()
{
    QByteArray session = qgetenv("XDG_SESSION_ID");
    if (session.isEmpty())
        session = "wayland:" + qgetenv("WAYLAND_DISPLAY");
    if (session == "wayland:")
        session = "x11:" + qgetenv("DISPLAY");
    const QByteArray source = "Pelto\n" + QByteArray::number(getuid()) + '\n' + session;
    return QStringLiteral("pelto-")
           + QString::fromLatin1(QCryptographicHash::hash(source, QCryptographicHash::Sha256)
                                     .toHex()
                                     .left(16));
}

QString PeltoSingleApplication::socketPath()
{
    return runtimeDirectory() + QLatin1Char('/') + instanceKey() + QStringLiteral(".sock");
}

QString PeltoSingleApplication::lockPath()
{
    return runtimeDirectory() + QLatin1Char('/') + instanceKey() + QStringLiteral(".lock");
}

void PeltoSingleApplication::startListening()
{
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPath();
    // A socket left behind by an instance that died is in the way.
    QLocalServer::removeServer(path);
    connect(server, &QLocalServer::newConnection, this, &PeltoSingleApplication::acceptConnection);
    server->listen(path);
}

void PeltoSingleApplication::acceptConnection()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            // Frame: 32-bit big-endian length, then that many bytes of UTF-8.
            if (socket->property("done").toBool())
                return;
            if (socket->bytesAvailable() < 4)
                return;
            QByteArray head = socket->peek(4);
            QDataStream in(head);
            quint32 length = 0;
            in >> length;
            if (length > maxMessageBytes) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < qint64(4 + length))
                return;
            socket->read(4);
            const QString text = QString::fromUtf8(socket->read(length));
            socket->setProperty("done", true);
            socket->write(&ackByte, 1);
            socket->flush();
            emit messageReceived(text);
        });
    }
}

bool PeltoSingleApplication::sendMessage(const QString &text, int timeoutMs)
{
    if (!otherRunning)
        return false;
    QByteArray payload = text.toUtf8();
    if (quint32(payload.size()) > maxMessageBytes)
        return false;

    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The running instance may hold the lock a moment before it listens:
    // keep trying until the time is up.
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(quint64(qMin<qint64>(50, deadline.remainingTime())));
        if (deadline.hasExpired())
            return false;
    }

    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << quint32(payload.size());
    frame.append(payload);
    socket.write(frame);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    char answer = 0;
    const bool acknowledged = socket.read(&answer, 1) == 1 && answer == ackByte;
    socket.disconnectFromServer();
    return acknowledged;
}
