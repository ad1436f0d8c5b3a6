#include "app/PeltoGlobals.h"

#include "app/PeltoLocalizedStrings.h"
#include "app/PeltoConfig.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>

// Built before main(), in this order; destroyed at exit in reverse order.

QThread convoCleanerThread;
PeltoLocalizedStrings localizedStrings;

static QSemaphore *limit(int permits)
{
    return new QSemaphore(permits);
}

// Per request type: 0 and 2 unlimited, 4 (user validation) ten at a time, the
// rest one at a time. Never deleted: requests may still hold permits at exit.
QSemaphore *serviceTypeLimits[PeltoServiceTypeCount] = {
    nullptr,   // 0 everything else
    limit(1),  // 1 message check
    nullptr,   // 2 message send, ordered by messageSendQueue instead
    limit(1),  // 3 message download
    limit(10), // 4 user validation
    limit(1),  // 5 privacy lists, contact backups, ID links
    limit(1),  // 6 key-pair upload
    limit(1),  // 7 login and account termination
    limit(1),  // 8 Google contacts
    limit(1),  // 9 notify view
    limit(1),  // 10 Yahoo contacts
    limit(1),  // 11 Outlook contacts
    limit(1),  // 12 privacy mode
};

QByteArray serverCredential = PeltoConfig::instance().serverCredential();
QString dataDirectory;
QString serverBaseUrl = PeltoConfig::instance().serverBaseUrl();

PeltoServiceManager *serviceManager = nullptr;
PeltoResourceStrings *resourceStrings = nullptr;

const char *const loginPasswordWarningSource = QT_TRANSLATE_NOOP(
    "ScrLogin",
    "To protect and keep your conversations private, we do not store passwords in our system. "
    "We cannot reset or retrieve your password if forgotten.");
QString loginPasswordWarning = QString::fromLatin1(loginPasswordWarningSource);

bool removeDataFile(const QString &name)
{
    // Only the file-name part counts: a path never reaches outside the data
    // directory. "." and ".." are not file names, and with no data directory
    // yet there is nothing of ours to remove.
    const QString fileName = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || dataDirectory.isEmpty())
        return false;
    return QFile::remove(dataDirectory + QLatin1Char('/') + fileName);
}
