/*
 * Sends the stored crash report from a thread of its own. The setters fill the fields before
 * start(); run() then builds a notifier from the configuration, posts the report and turns an
 * event loop until the reply or the timer ends it.
 */
#include "app/BugsnagNotifierThread.h"

#include "app/Bugsnag.h"
#include "app/PeltoConfig.h"

#include <QEventLoop>
#include <QTimer>

BugsnagNotifierThread::BugsnagNotifierThread()
{
    setObjectName(QStringLiteral("PeltoBugsnag"));
}

void BugsnagNotifierThread::setAppInfo(const QString &stage, const QString &version)
{
    releaseStage = stage;
    appVersion = version;
}

void BugsnagNotifierThread::setCrashReport(const QString &text, const QStringList &frameTexts,
                                           const QString &os)
{
    message = text;
    frames = frameTexts;
    osVersion = os;
}

void BugsnagNotifierThread::run()
{
    const PeltoConfig &config = PeltoConfig::instance();
    const QString site = config.webHost();
    // Created inside run() so that it belongs to this thread and its network events are handled by
    // the loop below.
    Ostrel::Bugsnag notifier(config.crashReportKey(), QUrl(config.crashReportUrl()),
                             site.isEmpty() ? QString() : QStringLiteral("https://") + site);
    if (!config.caFile().isEmpty())
        notifier.addCaCertificates(QSslCertificate::fromPath(config.caFile()));
    notifier.setReleaseStage(releaseStage);
    notifier.setAppVersion(appVersion);
    notifier.setOsVersion(osVersion);

    QEventLoop loop;
    bool done = false;
    QObject::connect(&notifier, &Ostrel::Bugsnag::reportSent, &loop, [&](bool success) {
        done = true;
        accepted = success;
        loop.quit();
    }, Qt::DirectConnection);
    // Nothing was posted, so no signal would ever end the loop; accepted stays false.
    if (!notifier.notify(QStringLiteral("crash"), message, QStringLiteral("application"), frames))
        return;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        done = true;
        loop.quit();
    }, Qt::DirectConnection);
    timer.start(replyWaitMs);
    // A quit() before exec() has no effect, so an outcome already in must skip the loop.
    if (!done)
        loop.exec();
}
