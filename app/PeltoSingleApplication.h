#ifndef PELTOSINGLEAPPLICATION_H
#define PELTOSINGLEAPPLICATION_H

#include <QApplication>
#include <QString>

class QLocalServer;
class QLockFile;

// A GUI application that knows whether another instance of the same program
// runs in this user's desktop session and can hand it a text.
//
// The first instance holds a lock file and listens on a local socket, both in
// the user's runtime directory and keyed by user and desktop session. A later
// start finds the lock taken, connects, sends its text and waits for the
// first instance to acknowledge it.
//
// Threads: the application object of the GUI thread. The lock, the listening
// socket and sendMessage() belong to that thread; the static path functions
// hold no state and run in any thread.
class PeltoSingleApplication : public QApplication
{
    Q_OBJECT
public:
    PeltoSingleApplication(int &argc, char **argv, bool gui = true);
    ~PeltoSingleApplication() override;

    // True when another instance held the lock when this one started.
    bool isRunning() const { return otherRunning; }

    // Hands text to the running instance; true only when it acknowledged the
    // text within timeoutMs (no running instance, no connection or no
    // acknowledgement in time: false).
    bool sendMessage(const QString &text, int timeoutMs = 5000);

    // The key shared by every instance of this user's desktop session.
    static QString instanceKey();
    // Paths of the local socket and the lock file for that key.
    static QString socketPath();
    static QString lockPath();

    // Longest text accepted from another instance, in bytes.
    static constexpr quint32 maxMessageBytes = 64 * 1024;

signals:
    // A text from another start of the program, after it was acknowledged.
    void messageReceived(const QString &message);

private slots:
    void acceptConnection();

private:
    void startListening();

    bool otherRunning = false;
    QLockFile *lock = nullptr;
    QLocalServer *server = nullptr;
};

#endif
