#pragma once
// Runs the real pelto-server program on a free loopback port for a test or
// benchmark, with the certificates of the build tree and a fresh random
// credential.

#include <QProcess>
#include <QString>
#include <QStringList>

class PeltoTestServerProcess {
public:
    // The store file is kept across restarts of the same object.
    explicit PeltoTestServerProcess(const QString &workDir);
    ~PeltoTestServerProcess();

    // Starts the server and waits (bounded) until it listens; false on failure.
    // Call it on a thread that outlives the server (the main thread): the
    // server ends when the thread that started it does.
    bool start(const QStringList &extraArguments = QStringList());
    // SIGKILL: the process gets no chance to flush anything.
    void killHard();
    // SIGTERM and wait.
    void stop();

    int port() const { return boundPort; }
    QString host() const { return QStringLiteral("127.0.0.1"); }
    QString credential() const { return basicCredential; }
    QString user() const { return basicCredential.section(QLatin1Char(':'), 0, 0); }
    QString password() const { return basicCredential.section(QLatin1Char(':'), 1); }
    QString caFile() const;
    QString storeFile() const;
    QString baseUrl() const;   // https://127.0.0.1:PORT/service/110/src
    qint64 pid() const { return process.processId(); }

    static QString randomCredential();

private:
    // The server ends with the process that started it (Linux's parent-death
    // signal), so a test that crashes or is killed leaves no server behind
    // holding the test runner's output pipe.
    class ServerChild : public QProcess {
    public:
        qint64 parentPid = 0;

    protected:
        void setupChildProcess() override;
    };

    QString workDir;
    QString basicCredential;
    ServerChild process;
    int boundPort = -1;
};
