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
#include <QIcon>
#include <QImage>

class QSemaphore;
class QWidget;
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


// Lists, pages and screens: shared images, icons and colours. Images and icons
// start empty; their owners fill them on first use.
constexpr int PeltoSettingsPageCount = 12;
extern QIcon settingsPageBackArrowIcons[PeltoSettingsPageCount];
extern QString sessionFullUserName;
extern QList<QWidget *> openMessageBoxes;
extern QIcon avatarCircleIcons[3];              // plain, pending, valid
extern QImage messageListImages[7];             // warning, audio, locked, picture, video, file, verification
extern QImage messageAudioAnimationFrames[60];
extern QImage messageListExtraImages[2];
extern QImage messageExplosionFrames[17];
extern QColor convoListColors[4];
extern QImage friendsAddConvoImage;
extern QIcon friendsAddFriendIcon;
extern QMap<QString, QObject *> friendsListRows;
extern QColor settingsListSeparatorColor;       // also the friend row background
extern QColor settingsListRowColor;             // configuration and ID-connection rows
extern QImage settingsListForwardArrowImage;
extern QImage settingsListCancelImage;
extern QIcon sessionRecordAnimationIcons[60];
extern QIcon sessionMicAnimationIcons[60];
extern QImage loginCheckOnImage;
extern QImage loginCheckOffImage;
extern QString loginPasswordWarning;            // translated in the context ScrLogin
extern const char *const loginPasswordWarningSource;

#endif
