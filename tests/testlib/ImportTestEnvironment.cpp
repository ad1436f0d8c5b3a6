/*
 * Brings the import suites' surroundings up step by step and takes them down again; link handlers
 * are registered last, so a failed setUp leaves none behind.
 */
#include "testlib/ImportTestEnvironment.h"

#include <QDesktopServices>
#include <QFileInfo>

bool ImportTestEnvironment::setUp(const QString &caFile)
{
    if (caFile.isEmpty()) {
        qWarning("the deployment configuration names no CA file");
        return false;
    }
    const QString certDir = QFileInfo(caFile).absolutePath();
    if (!OAuthStandIn::makeCertificates(certDir) || !OAuthStandIn::trustForWebEngine(caFile))
        return false;
    // A failed start leaves standIn set, so callers must go by setUp's result, not by the pointer.
    standIn.reset(new OAuthStandIn(certDir));
    if (!standIn->start())
        return false;
    for (const char *scheme : {"https", "http", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &links, "open");
    return true;
}

void ImportTestEnvironment::tearDown()
{
    for (const char *scheme : {"https", "http", "file"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    standIn.reset();
}
