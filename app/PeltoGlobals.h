#ifndef PELTOGLOBALS_H
#define PELTOGLOBALS_H

// Process-wide values that exist before main() runs and live until the process
// ends. Each is filled later by its owner; start values are documented with the
// definitions in PeltoGlobals.cpp.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QAudioFormat>

class QSemaphore;
class PeltoServiceManager;
class PeltoResourceStrings;
class PeltoLocalizedStrings;
class PeltoScriptVariables;
class PeltoScriptCommand;
class MessageSendQueue;

// Absolute path of the per-user data directory, without a trailing separator.
// Written once by start-up before any other thread of ours exists.
extern QString dataDirectory;

// HTTP Basic credential ("user:password") presented to the messaging server.
extern QByteArray serverCredential;

// "https://<host>/service/110/src" for the configured server host.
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
extern PeltoScriptVariables scriptVariables;
extern QAudioFormat recordFormat;
extern QAudioFormat playbackFormat;
extern QString scriptMessageIndexName;
extern QMap<QString, PeltoScriptCommand *> scriptCommandTable;
extern MessageSendQueue messageSendQueue;
extern QList<QVariantMap> importedContacts;
extern QList<QVariant> scriptContactList;
extern QStringList scriptMessageAttachments;
extern QString scriptMessageText;

#endif
