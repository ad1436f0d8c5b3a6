/*
 * Holds the names of the database's tables and columns and the statements that build them. A new
 * database gets its tables from createSchema; an existing one goes through upgradeSchema, which
 * probes for columns one by one and adds those it lacks. The two paths have to agree: a column
 * added to a CREATE statement also needs a probe and an ALTER, or databases made earlier will not
 * have it. The listener hears of an upgrade only when something has to change.
 */
#include "db/PeltoSchema.h"
#include "db/PeltoDatabase.h"
#include "db/peltoDBEvent.h"

#include <QSqlQuery>

namespace PeltoSchema {

// Code outside builds its queries and records from these names, while the CREATE and ALTER
// statements below spell most of them out again. Renaming a table means changing both, and
// carrying over existing databases.
const QString accountTable = QStringLiteral("Pelto_Account");
const QString appTable = QStringLiteral("Pelto_App");
const QString convoTable = QStringLiteral("Pelto_Convo");
const QString convoUserTable = QStringLiteral("Pelto_ConvoUser");
const QString messageTable = QStringLiteral("Pelto_Message");
const QString userTable = QStringLiteral("Pelto_User");
const QString keyPairTable = QStringLiteral("Pelto_KeyPair");
const QString privacyManTable = QStringLiteral("Pelto_PrivacyMan");
const QString errorTable = QStringLiteral("Pelto_Error");

// The tables whose CREATE statement takes the plug-in columns. Pelto_ConvoUser has none and so is
// not listed. The order matters: upgradeSchema probes the last table to learn whether the whole
// round was finished.
const QStringList upgradeTables = {
    QStringLiteral("Pelto_Account"), QStringLiteral("Pelto_App"), QStringLiteral("Pelto_Convo"),
    QStringLiteral("Pelto_Message"), QStringLiteral("Pelto_User"), QStringLiteral("Pelto_KeyPair"),
    QStringLiteral("Pelto_PrivacyMan"), QStringLiteral("Pelto_Error"),
};

const QString pluginPrefix = QStringLiteral("pluginData");

// Indexes 0 to 19 come from a list built once, on the first call, and do not depend on
// pluginPrefix having been initialised. Others are composed on the spot: 3 gives "pluginData3"
// from the list, while 25 gives "pluginData25", which no statement here creates.
QString pluginColumn(int i)
{
    static const QStringList names = [] {
        QStringList list;
        for (int n = 0; n < 20; ++n)
            list << QStringLiteral("pluginData") + QString::number(n);
        return list;
    }();
    return (i >= 0 && i < names.size()) ? names.at(i) : pluginPrefix + QString::number(i);
}

const QString idColumn = QStringLiteral("_id");

// Makes the constant's name its text as well: PELTO_COLUMN(userName) defines userName holding
// "userName". Renaming such a constant therefore changes the column that queries ask for.
#define PELTO_COLUMN(name) const QString name = QStringLiteral(#name)

namespace Account {
// Each table has its own namespace because column names recur: privacyMan and userSigningKey exist
// for both accounts and users.
PELTO_COLUMN(userName); PELTO_COLUMN(appID); PELTO_COLUMN(afEnable); PELTO_COLUMN(afSpeed);
PELTO_COLUMN(needsBackup); PELTO_COLUMN(isNewUser); PELTO_COLUMN(connectPopup); PELTO_COLUMN(wasSynced);
PELTO_COLUMN(devTest); PELTO_COLUMN(wsSeed); PELTO_COLUMN(defaultTTL); PELTO_COLUMN(sessionTimeout);
PELTO_COLUMN(vibrateEnabled); PELTO_COLUMN(privateKey); PELTO_COLUMN(highE); PELTO_COLUMN(lastAPID);
PELTO_COLUMN(privacyMan); PELTO_COLUMN(gcmID); PELTO_COLUMN(lastScanTime); PELTO_COLUMN(isFriendFinderEnabled);
PELTO_COLUMN(sortMode); PELTO_COLUMN(migrationDoneV3); PELTO_COLUMN(lastLogoutTime); PELTO_COLUMN(ePrivateKey);
PELTO_COLUMN(ePrivateKeyMig); PELTO_COLUMN(userSigningKey); PELTO_COLUMN(bVersion); PELTO_COLUMN(bootTime);
PELTO_COLUMN(bootId); PELTO_COLUMN(serverBootTime);
}
namespace Convo {
PELTO_COLUMN(vGroupID); PELTO_COLUMN(unreadMessages); PELTO_COLUMN(lastUser); PELTO_COLUMN(lastTimestamp);
PELTO_COLUMN(account); PELTO_COLUMN(needsInfo); PELTO_COLUMN(vGroupTagSec); PELTO_COLUMN(isSticky);
PELTO_COLUMN(isHidden); PELTO_COLUMN(isStarred); PELTO_COLUMN(destructTime); PELTO_COLUMN(shouldDisplayInConvoList);
}
namespace Message {
// "class" is a C++ keyword and cannot name a constant, so this one is written out by hand as
// msgClass.
PELTO_COLUMN(msgID); PELTO_COLUMN(msgIDs); const QString msgClass = QStringLiteral("class"); PELTO_COLUMN(timestamp);
PELTO_COLUMN(msec); PELTO_COLUMN(type); PELTO_COLUMN(convo); PELTO_COLUMN(verifiedSender); PELTO_COLUMN(cleanup);
PELTO_COLUMN(appSender); PELTO_COLUMN(userSender); PELTO_COLUMN(senderAppID); PELTO_COLUMN(senderUserID);
PELTO_COLUMN(bodyText); PELTO_COLUMN(ch); PELTO_COLUMN(ttl); PELTO_COLUMN(ul); PELTO_COLUMN(bEnc);
PELTO_COLUMN(tMsgID); PELTO_COLUMN(ottl); PELTO_COLUMN(needsSync);
}
namespace App {
// SQLite compares column names without regard to case, so appIDHash finds the column that the
// CREATE statement spells appIDHAsh.
PELTO_COLUMN(appIDHash); PELTO_COLUMN(appIDSec); PELTO_COLUMN(pubKey); PELTO_COLUMN(user); PELTO_COLUMN(pubKey2);
PELTO_COLUMN(verified); PELTO_COLUMN(ecSigningKeySig); PELTO_COLUMN(needsSync);
}
namespace User {
// UserIDSec likewise matches the column created as userIDSec. Code that compares the names as C++
// strings has to allow for the difference.
PELTO_COLUMN(userIDHash); PELTO_COLUMN(UserIDSec); PELTO_COLUMN(userAliasHash); PELTO_COLUMN(userAlias);
PELTO_COLUMN(privacyMan); PELTO_COLUMN(userNameSec); PELTO_COLUMN(uspsSec); PELTO_COLUMN(userImageSec);
PELTO_COLUMN(isHidden); PELTO_COLUMN(account); PELTO_COLUMN(isNew); PELTO_COLUMN(isStarred); PELTO_COLUMN(timeFound);
PELTO_COLUMN(sendToVerifiedAppsOnly); PELTO_COLUMN(advancedIdentityVerification); PELTO_COLUMN(Verified);
PELTO_COLUMN(useSecureMedia); PELTO_COLUMN(userSigningKey);
}
namespace ConvoUser {
PELTO_COLUMN(user); PELTO_COLUMN(convo);
}
namespace PrivacyMan {
PELTO_COLUMN(type); PELTO_COLUMN(lastUpdate); PELTO_COLUMN(account);
}
namespace KeyPair {
PELTO_COLUMN(dnd); PELTO_COLUMN(expireTime); PELTO_COLUMN(identifier); PELTO_COLUMN(needsUpload);
PELTO_COLUMN(privateKey); PELTO_COLUMN(publicKey); PELTO_COLUMN(timestamp); PELTO_COLUMN(threshold);
}
namespace Error {
PELTO_COLUMN(msgRef); PELTO_COLUMN(userRef); PELTO_COLUMN(code); PELTO_COLUMN(stringSec);
}

#undef PELTO_COLUMN

namespace {

// "pluginData0 TEXT, pluginData1 TEXT, ... pluginData19 TEXT"
QString pluginClause()
{
    // The first column goes in without a comma and the loop puts one before each of the other
    // nineteen. The clause thus ends without a comma, and each statement supplies what follows it:
    // a foreign key or the closing bracket.
    QString clause = pluginPrefix + QStringLiteral("0 TEXT");
    for (int i = 1; i < 20; ++i)
        clause += QStringLiteral(", ") + pluginPrefix + QString::number(i) + QStringLiteral(" TEXT");
    return clause;
}

} // namespace

// Returns the statements in the order they are to be run. SQLite does not require a foreign key's
// table to exist when the key is declared, so Pelto_Convo may refer to Pelto_User before that is
// created. The index comes last because its table must already be there.
QStringList schemaStatements()
{
    // Built once and put at the end of the column list of eight tables, since SQLite wants columns
    // ahead of table constraints such as FOREIGN KEY.
    const QString p = pluginClause();
    // tMsgID holds message IDs as text: declared TEXT so that an ID that
    // looks like a number is never turned into one.
    return {
        QStringLiteral("CREATE TABLE Pelto_Account (_id INTEGER PRIMARY KEY, userName BLOB, appID BLOB, nextLoginTime BIGINT, failedLoginCount INTEGER, afEnable INTEGER, afSpeed INTEGER, needsBackup INTEGER, isNewUser INTEGER, connectPopup INTEGER, wasSynced INTEGER, devTest BLOB, wsSeed BLOB, defaultTTL BLOB, sessionTimeout BLOB, vibrateEnabled INTEGER, privateKey BLOB, highE INTEGER, lastAPID INTEGER, privacyMan INTEGER, gcmID TEXT, lastScanTime INTEGER, isFriendFinderEnabled INTEGER default 1, sortMode INTEGER, migrationDoneV3 INTEGER default 1, lastLogoutTime TEXT, ePrivateKey BLOB, ePrivateKeyMig INTEGER DEFAULT 1, userSigningKey BLOB, bVersion INTEGER DEFAULT 0, bootTime BIGINT DEFAULT 0, bootId TEXT DEFAULT '', serverBootTime BIGINT DEFAULT 0, ")
            + p + QStringLiteral(" ,FOREIGN KEY(privacyMan) REFERENCES privacyMan(_id));"),
        QStringLiteral("CREATE TABLE Pelto_Convo (_id INTEGER PRIMARY KEY, vGroupID TEXT UNIQUE, unreadMessages INTEGER, lastUser INTEGER, lastTimestamp INTEGER, account INTEGER, needsInfo INTEGER, vGroupTagSec BLOB, isSticky INTEGER, isHidden INTEGER, isStarred INTEGER, destructTime INTEGER, shouldDisplayInConvoList INTEGER, ")
            + p + QStringLiteral(" ,FOREIGN KEY(lastUser) REFERENCES Pelto_User(_id), FOREIGN KEY(account) REFERENCES Pelto_Account(_id));"),
        QStringLiteral("CREATE TABLE Pelto_Message (_id INTEGER PRIMARY KEY, msgID text, msgIDs text, class INTEGER, timestamp INTEGER, msec INTEGER DEFAULT 0, type TEXT, convo INTEGER, verifiedSender INTEGER, cleanup INTEGER, appSender INTEGER, userSender INTEGER, senderAppID TEXT, senderUserID TEXT, bodyText BLOB, ch BLOB, ttl BLOB, ul BLOB, bEnc BLOB, tMsgID TEXT, ottl INTEGER, needsSync INTEGER DEFAULT 0, ")
            + p + QStringLiteral(" ,FOREIGN KEY(convo) REFERENCES Pelto_Convo(_id), FOREIGN KEY(appSender) REFERENCES Pelto_App(_id), FOREIGN KEY(userSender) REFERENCES Pelto_User(_id));"),
        QStringLiteral("CREATE TABLE Pelto_App (_id INTEGER PRIMARY KEY, appIDHAsh TEXT, appIDSec BLOB, pubKey BLOB, user TEXT, pubKey2 BLOB, ")
            + QStringLiteral("verified INTEGER, ecSigningKeySig BLOB, needsSync INTEGER, ")
            + p + QStringLiteral(" ,FOREIGN KEY(user) REFERENCES Pelto_User(userIDHash));"),
        QStringLiteral("CREATE TABLE Pelto_User (_id INTEGER PRIMARY KEY,  userIDHash TEXT UNIQUE, userIDSec BLOB, userAliasHash TEXT, userAlias BLOB, privacyMan INTEGER, userNameSec BLOB, uspsSec BLOB, userImageSec BLOB, isHidden INTEGER, account INTEGER, isNew INTEGER, isStarred INTEGER, timeFound INTEGER, sendToVerifiedAppsOnly INTEGER, advancedIdentityVerification INTEGER, Verified INTEGER, useSecureMedia INTEGER, userSigningKey BLOB, ")
            + p + QStringLiteral(" ,FOREIGN KEY(privacyMan) REFERENCES Pelto_PrivacyMan(_id), FOREIGN KEY(account) REFERENCES Pelto_account(_id));"),
        QStringLiteral("CREATE TABLE Pelto_ConvoUser (user INTEGER, convo INTEGER, FOREIGN KEY(user) REFERENCES Pelto_User(_id), FOREIGN KEY(convo) REFERENCES Pelto_Convo(_id) UNIQUE(user, convo));"),
        QStringLiteral("CREATE TABLE Pelto_PrivacyMan (_id INTEGER PRIMARY KEY, type INTEGER, lastUpdate INTEGER, account INTEGER, ")
            + p + QStringLiteral(");"),
        QStringLiteral("CREATE TABLE Pelto_KeyPair (dnd INTEGER, expireTime INTEGER, identifier INTEGER, needsUpload INTEGER, privateKey BLOB, publicKey BLOB, timestamp INTEGER, threshold INTEGER, ")
            + p + QStringLiteral(");"),
        QStringLiteral("CREATE TABLE Pelto_Error (_id INTEGER PRIMARY KEY, msgRef INTEGER, userRef TEXT, code INTEGER, stringSec BLOB, ")
            + p + QStringLiteral(" ,FOREIGN KEY(msgRef) REFERENCES Pelto_Message(_id), FOREIGN KEY(userRef) REFERENCES Pelto_User(userIDHash))"),
        QStringLiteral("CREATE INDEX Pelto_App_user_Index ON Pelto_App (user)"),
    };
}

// The statements have no IF NOT EXISTS, so this is for a database that holds none of these tables
// yet.
void createSchema()
{
    const QStringList statements = schemaStatements();
    for (const QString &statement : statements)
        runStatement(statement);
}

namespace {

// True when the probe ran, that is the column exists.
bool probe(const QString &sql)
{
    // SQLite refuses a SELECT that names an unknown column, while an empty table still lets it
    // run, so the test does not depend on there being rows. A missing table gives false too.
    QSqlQuery q = execQuery(sql);
    // Read before finish(), which makes the query inactive. Finishing also closes the SELECT
    // before an ALTER on the same table.
    const bool active = q.isActive();
    q.finish();
    return active;
}

// Wraps the changes of one upgrade so that the listener is told once at the first change and once
// at the end, however many columns are added. With three columns missing it hears true, then
// false; with none missing it hears nothing. The listener is not owned and may be null.
class Upgrade
{
public:
    explicit Upgrade(peltoDBEvent *listener) : m_listener(listener) {}

    void change(const QString &sql)
    {
        // Announced before the statement runs, so the listener knows of the upgrade while the work
        // is still ahead.
        announce();
        runStatement(sql);
    }
    void announce()
    {
        if (!m_changed && m_listener)
            m_listener->dbDownloadStarted(true);
        // Set even without a listener, because finish() also reports the change to the caller.
        m_changed = true;
    }
    bool finish()
    {
        // Sends the closing call only if announce() sent the opening one, which keeps the two
        // paired.
        if (m_changed && m_listener)
            m_listener->dbDownloadStarted(false);
        return m_changed;
    }

private:
    peltoDBEvent *m_listener;
    bool m_changed = false;
};

} // namespace

// Can be run at each start: every step tests for its own column, so a database from any earlier
// stage gets just what it lacks and a complete one is left unchanged. Returns true when something
// had to be added.
bool upgradeSchema(peltoDBEvent *listener)
{
    Upgrade upgrade(listener);

    if (!probe(QStringLiteral("SELECT uspsSec from Pelto_User")))
        upgrade.change(QStringLiteral("ALTER TABLE Pelto_User ADD COLUMN uspsSec BLOB"));

    // This is the last column of the last table the loop reaches. If an earlier round stopped
    // halfway, say after Pelto_Convo, the column is still missing and the whole round runs again.
    if (!probe(QStringLiteral("SELECT ") + pluginPrefix + QStringLiteral("19") + QStringLiteral(" from Pelto_Error"))) {
        // Announced by hand, as the loop calls runStatement directly instead of going through
        // change().
        upgrade.announce();
        // Added as TEXT (not the NUMERIC-affinity STRING) so that plug-in
        // values that look like numbers keep their exact text. Columns that
        // already exist make their ALTER fail without effect.
        for (const QString &table : upgradeTables) {
            // Covers the same twenty columns as pluginClause: eight tables make 160 statements.
            // The three counts of 20 in this file and the 19 in the probe have to change together.
            for (int i = 0; i < 20; ++i)
                runStatement(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ")
                             + pluginPrefix + QString::number(i) + QStringLiteral(" TEXT"));
        }
    }

    // SQLite gives existing rows the default of an added column, so messages stored earlier read 0
    // here and not null.
    if (!probe(QStringLiteral("SELECT msec from Pelto_Message")))
        upgrade.change(QStringLiteral("ALTER TABLE Pelto_Message ADD COLUMN msec INTEGER DEFAULT 0"));

    if (!probe(QStringLiteral("SELECT bootTime from Pelto_Account")))
        upgrade.change(QStringLiteral("ALTER TABLE Pelto_Account ADD COLUMN bootTime BIGINT DEFAULT 0"));

    // The boot the last login ran in, by the system's boot identity, and the
    // server's time at that boot's start as it learned it, for a start
    // without the server (an account stored before has neither: its boot time
    // judges it until its next online login).
    if (!probe(QStringLiteral("SELECT bootId from Pelto_Account")))
        upgrade.change(QStringLiteral("ALTER TABLE Pelto_Account ADD COLUMN bootId TEXT DEFAULT ''"));
    // Probed apart from bootId, so a database that has only one of the two still gets the other.
    if (!probe(QStringLiteral("SELECT serverBootTime from Pelto_Account")))
        upgrade.change(QStringLiteral("ALTER TABLE Pelto_Account ADD COLUMN serverBootTime BIGINT DEFAULT 0"));

    // Messages already stored read 0, the value that PeltoOutbox writes when needsSync is not set.
    if (!probe(QStringLiteral("SELECT needsSync from Pelto_Message")))
        upgrade.change(QStringLiteral("ALTER TABLE Pelto_Message ADD COLUMN needsSync INTEGER DEFAULT 0"));

    // Conversations already stored read -1 after this, which keeps them distinct from ones holding
    // 0.
    if (!probe(QStringLiteral("SELECT destructTime from Pelto_Convo")))
        upgrade.change(QStringLiteral("ALTER TABLE Pelto_Convo ADD COLUMN destructTime INTEGER DEFAULT -1"));

    // Has to come after the last step: a change made later would miss the closing call to the
    // listener.
    return upgrade.finish();
}

} // namespace PeltoSchema
