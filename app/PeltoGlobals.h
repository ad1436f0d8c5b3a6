#ifndef PELTOGLOBALS_H
#define PELTOGLOBALS_H

// Process-wide values of the application core that exist before main() runs
// and live until the process ends. Each is filled later by its owner; start
// values are documented with the definitions in PeltoGlobals.cpp. Values of
// the screens, the send queue and the script console live with their layers
// (app/PeltoGuiGlobals.h, services/MessageSendQueue.h,
// script/PeltoScriptGlobals.h).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>
#include <QVariant>

class QSemaphore;
class PeltoServiceManager;
class PeltoResourceStrings;
class PeltoLocalizedStrings;

// Absolute path of the per-user data directory, without a trailing separator.
// Written once by start-up before any other thread of ours exists.
extern QString dataDirectory;

// HTTP Basic credential ("user:password") presented to the messaging server.
// Taken from the deployment configuration (PeltoConfig) before main(); changed
// later only under PeltoUtil::endpointGuard() (PeltoUtil::useServer).
extern QByteArray serverCredential;

// "https://<host>/service/110/src" for the configured server host; taken from
// the deployment configuration before main(). The main window hands it to
// the endpoint table (PeltoUtil::baseUrl).
extern QString serverBaseUrl;

// Deletes the file of the same file-name part inside dataDirectory; never
// touches a file outside it. Returns whether a file was deleted.
bool removeDataFile(const QString &name);

// Set by start-up; null before.
extern PeltoServiceManager *serviceManager;
extern PeltoResourceStrings *resourceStrings;

// Request types of the service framework: one semaphore per type, null = no limit.
constexpr int PeltoServiceTypeCount = 13;
extern QSemaphore *serviceTypeLimits[PeltoServiceTypeCount];

extern QThread convoCleanerThread;
extern PeltoLocalizedStrings localizedStrings;

extern QString loginPasswordWarning;            // translated in the context ScrLogin
extern const char *const loginPasswordWarningSource;

#endif
