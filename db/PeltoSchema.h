#ifndef PELTOSCHEMA_H
#define PELTOSCHEMA_H

#include <QString>
#include <QStringList>

class peltoDBEvent;

// Table and column names of the local database, the statements that make a
// new file, and the additive changes that bring an older file up to date.
namespace PeltoSchema {

// Tables.
extern const QString accountTable;     // "Pelto_Account"
extern const QString appTable;         // "Pelto_App"
extern const QString convoTable;       // "Pelto_Convo"
extern const QString convoUserTable;   // "Pelto_ConvoUser"
extern const QString messageTable;     // "Pelto_Message"
extern const QString userTable;        // "Pelto_User"
extern const QString keyPairTable;     // "Pelto_KeyPair"
extern const QString privacyManTable;  // "Pelto_PrivacyMan"
extern const QString errorTable;       // "Pelto_Error"

// The tables that carry the plug-in columns, in the order they are upgraded.
extern const QStringList upgradeTables;

extern const QString pluginPrefix;     // "pluginData"
// "pluginData<i>"
QString pluginColumn(int i);

extern const QString idColumn;         // "_id", every table but the key pairs and members

// Columns, one constant per column that a stored object reads or writes.
namespace Account {
extern const QString userName, appID, afEnable, afSpeed, needsBackup, isNewUser, connectPopup, wasSynced,
    devTest, wsSeed, defaultTTL, sessionTimeout, vibrateEnabled, privateKey, highE, lastAPID, privacyMan,
    gcmID, lastScanTime, isFriendFinderEnabled, sortMode, migrationDoneV3, lastLogoutTime, ePrivateKey,
    ePrivateKeyMig, userSigningKey, bVersion, bootTime, bootId, serverBootTime;
}
namespace Convo {
extern const QString vGroupID, unreadMessages, lastUser, lastTimestamp, account, needsInfo, vGroupTagSec,
    isSticky, isHidden, isStarred, destructTime, shouldDisplayInConvoList;
}
namespace Message {
extern const QString msgID, msgIDs, msgClass, timestamp, msec, type, convo, verifiedSender, cleanup, appSender,
    userSender, senderAppID, senderUserID, bodyText, ch, ttl, ul, bEnc, tMsgID, ottl, needsSync;
}
namespace App {
// appIDHash addresses the declared column appIDHAsh (names ignore case).
extern const QString appIDHash, appIDSec, pubKey, user, pubKey2, verified, ecSigningKeySig, needsSync;
}
namespace User {
// UserIDSec addresses the declared column userIDSec (names ignore case).
extern const QString userIDHash, UserIDSec, userAliasHash, userAlias, privacyMan, userNameSec, uspsSec,
    userImageSec, isHidden, account, isNew, isStarred, timeFound, sendToVerifiedAppsOnly,
    advancedIdentityVerification, Verified, useSecureMedia, userSigningKey;
}
namespace ConvoUser {
extern const QString user, convo;
}
namespace PrivacyMan {
extern const QString type, lastUpdate, account;
}
namespace KeyPair {
extern const QString dnd, expireTime, identifier, needsUpload, privateKey, publicKey, timestamp, threshold;
}
namespace Error {
extern const QString msgRef, userRef, code, stringSec;
}

// The ten statements that make a new file, in order.
QStringList schemaStatements();

// Runs the statements through the store's runStatement; results unexamined.
void createSchema();

// The additive changes, run after every open. The listener hears true once
// before the first change and false once after the last; nothing when the
// file was already current. Returns whether anything was changed.
bool upgradeSchema(peltoDBEvent *listener);

} // namespace PeltoSchema

#endif
