#ifndef BUGSNAGNOTIFIERTHREAD_H
#define BUGSNAGNOTIFIERTHREAD_H

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

// Sends one crash report, with the key, the endpoint and the trusted CA of the
// deployment configuration, and ends when the service has answered, the
// request has failed or replyWaitMs have passed. Runs in the crash-report
// sender program, never in the crashed process.
//
// Threads: the setters are called before start(), by the thread that starts
// it; delivered() is read after wait() (its flag is atomic).
class BugsnagNotifierThread : public QThread
{
public:
    static const int replyWaitMs = 20000;

    BugsnagNotifierThread();

    void setAppInfo(const QString &releaseStage, const QString &appVersion);
    void setCrashReport(const QString &message, const QStringList &frames, const QString &osVersion);

    // True when the service accepted the report.
    bool delivered() const { return accepted; }

protected:
    void run() override;

private:
    QString releaseStage;
    QString appVersion;
    QString message;
    QStringList frames;
    QString osVersion;
    std::atomic<bool> accepted{false};
};

#endif
