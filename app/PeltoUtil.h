#ifndef PELTOUTIL_H
#define PELTOUTIL_H

// Shared helpers of the client: user identity, input checks, phone numbers,
// destruct-time steps, time texts, the endpoint texts and the static data that
// goes with them. Never instantiated; every member is static.
//
// Threads: a QObject only for its translation context. The functions hold no
// state of their own and run in any thread. The static data is set in the GUI
// thread (the endpoint texts by the main window when it is built, before any
// request can run) and only read by other threads; resumedFromSleep belongs to
// the GUI thread alone.

#include <QByteArray>
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QObject>
#include <QMutex>
#include <QString>
#include <QStringList>

#include "CFLite.h"

class QImage;
class QIODevice;

namespace i18n {
namespace phonenumbers {
class PhoneNumber;
class PhoneNumberUtil;
}  // namespace phonenumbers
}  // namespace i18n

class PeltoUtil : public QObject
{
    Q_OBJECT

public:
    using PhoneNumber = i18n::phonenumbers::PhoneNumber;
    using PhoneNumberUtil = i18n::phonenumbers::PhoneNumberUtil;

    // Why the main window logs out.
    enum logoff_t {
        LogoffUser = 0,
        LogoffInactivity = 1,
        LogoffSleep = 2,
        LogoffClockChanged = 3,
        LogoffDeviceSuspended = 4
    };

    ~PeltoUtil() override;

    // --- Identity -----------------------------------------------------------
    // A stable text for this user on this machine ("uid-<uid>-<machine id>"),
    // followed by ":" and the suffix when one is set. It feeds the database key
    // and the password cache, so it must not change between starts.
    static QString userSidString();
    static void setSidSuffix(const QString &suffix);
    static bool hasSidSuffix();
    // "Desktop " and the host name, less a trailing ".local".
    static QString deviceName();
    // Platform name, " v", the version and one blank.
    static QString versionString();
    // Number argument of the core's login from a saved context.
    static int coreLoginParameter();

    // --- Checks -------------------------------------------------------------
    static bool isValidPeltoId(const QString &id);
    static bool isValidPassword(const QString &password);
    // 0, 25, 50, 75 or 100.
    static int passwordStrength(const QString &userId, const QString &password);
    static bool isValidEmail(const QString &address);
    // What a typed ID is: 0 a user ID (bare or with the ID suffix), 1 an
    // e-mail address, 2 a phone number, -1 none of them.
    static int idKind(const QString &id);

    // --- Phone numbers (region from the system locale) ------------------------
    static bool isValidPhoneNumber(const QString &text, PhoneNumber *number = nullptr);
    // International format, or "???" when the text does not parse.
    static QString formatPhoneNumber(const QString &text);
    static QString formatPhoneInternational(const PhoneNumber &number);
    static QString formatPhoneE164(const PhoneNumber &number);

    // --- Conversions for the core library -------------------------------------
    // New mutable CF array of new CF strings (UTF-8), in list order. The array
    // holds its elements without retaining them; the caller owns both and frees
    // them with releaseCFArrayAndValues.
    static CFMutableArrayRef toCFStringArray(const QStringList &texts);
    // The same for the E.164 texts of the numbers.
    static CFMutableArrayRef phoneNumbersToCFArray(const QList<PhoneNumber> &numbers);
    static void startFipsMode();


    // --- Database key and path (no session needed) ------------------------------
    // These and the encryption below forward to the core bridge's functions of
    // the same purpose (coreDatabaseKey, coreEncryptBytes, ... in
    // app/PeltoCoreBridge.h), which hold the one body and its contract.
    static QString databaseKey(int *status, const QString &password, const QString &sidText);
    static QString databasePath(int *status, const QString &password, const QString &sidText, const QString &name);
    static QByteArray encodePlainText(const QByteArray &data, const QByteArray &key);
    static QByteArray decodeCipherText(const QByteArray &cipher, const QByteArray &key);

    // --- Encryption under the active core session ---------------------------------
    // The core's status word is copied unchanged into *status.
    static QByteArray encryptBytes(const QByteArray &data, int *status);
    static QByteArray decryptBytes(const QByteArray &data, int *status);
    static QByteArray encryptString(const QString &text, int *status);
    static QString decryptString(const QByteArray &data, int *status);
    static QByteArray encryptNumber(qint64 value, int *status);
    // A null result from the core gives 0.
    static qint64 decryptNumber(const QByteArray &data, qint64 fallback, int *status);

    // --- Small helpers --------------------------------------------------------
    // Transparent parts are written as white (see onWhite).
    static void writeJpeg(const QImage &image, QIODevice *device);
    // The picture over white when it has transparent parts, as a JPEG keeps
    // it; else the picture itself. What a sender previews is what is sent.
    static QImage onWhite(const QImage &image);
    // The application font's point size times the factor, rounded up.
    static int scaledFontSize(double factor);
    static QFont smallerFont(const QFont &font);
    // 2 picture, 4 video, 5 PDF, -1 anything else.
    static int attachmentTypeForData(const QByteArray &data);

    // --- Destruct-time steps -----------------------------------------------
    static const int destructTimerStepCount = 45;
    static const quint32 destructTimerSteps[destructTimerStepCount];
    static const int destructTimerUnitCount = 4;
    static const quint32 destructTimerUnits[destructTimerUnitCount];
    // Slider position for a destruct time; below the first step gives 3 (6 s).
    static int destructTimerIndex(quint32 seconds);
    // Step at a slider position; past the end gives the last step, before the
    // start the first.
    static int destructTimerSeconds(int position);
    static int destructTimerUnit(quint32 seconds);

    // --- Time texts -----------------------------------------------------------
    // "1 day 2 hours " style; empty for 0.
    static QString durationText(qint64 seconds);
    // "Destructs in 1 hour, 1 minute, 1 second".
    static QString destructsInText(qint64 seconds);
    // Message time stamp: "Today, " / "Yesterday, " and the short time, or the
    // short date and time.
    static QString timestampText(qint64 secondsSinceEpoch);
    // Same, measured against the given local "now" (for callers that hold one).
    static QString timestampText(qint64 secondsSinceEpoch, const QDateTime &now);

    // Set by the main window when the machine resumes from sleep.
    static bool resumedFromSleep;
    static bool takeResumedFromSleep();
    // Whether the friend finder's daily scan is due: false without a logged-in
    // session, else true once more than 86399 s (signed 32-bit arithmetic)
    // have passed between the last scan and now (the application clock's
    // time, -1 without a clock). The caller reads the session's values.
    static bool isFriendFinderScanDue(bool sessionExists, qint64 now, qint64 lastScan);

    // --- Data directory -------------------------------------------------------
    // Removes every plain file of the data directory (subdirectories stay).
    static void removeDataFiles();

    // --- Endpoint texts -------------------------------------------------------
    static const int endpointCount = 24;
    // Server paths, in the order in which the texts are built.
    static const char *const endpointPaths[endpointCount];
    // Sets every endpoint text to baseUrl followed by its path, under
    // endpointGuard().
    static void buildEndpointUrls();
    // Points the requests at another server: baseUrl, the endpoint texts
    // and serverCredential change together under endpointGuard().
    static void useServer(const QString &base, const QByteArray &credential);
    // Threads: baseUrl, the endpoint texts and serverCredential are written
    // only under this guard, or at start-up before any request exists; a
    // request thread reads them only inside PeltoService::initRequest, which
    // holds it. Nothing else is taken inside it.
    static QMutex &endpointGuard();

    // --- Static data ----------------------------------------------------------
    static QString sidSuffix;
    static bool sidSuffixSet;
    static QString idSuffix;
    static QString platformName;
    static QString aboutText;
    static QString megabyteText;
    // libphonenumber's singleton, built on the first call: it parses the
    // metadata of every region, which the start of the program does not need.
    static PhoneNumberUtil *phoneUtil();
    static QByteArray regionCode;
    static QString baseUrl;

    static QString newMessageCheckUrl;
    static QString postMessageUrl;
    static QString getUserInfoUrl;
    static QString getUserInfoSingleUrl;
    static QString downloadMessageUrl;
    static QString doLoginUrl;
    static QString registerUserCheckUrl;
    static QString registerUserUrl;
    static QString getWhitelistUrl;
    static QString setWhitelistUrl;
    static QString setUserPropertyUrl;
    static QString getSelfInfoUrl;
    static QString doSuspendUrl;
    static QString linkExternalIDUrl;
    static QString getContactsUrl;
    static QString setContactsUrl;
    static QString ackMessageUrl;
    static QString getXUsersUrl;
    static QString rotateKeyUrl;
    static QString setUserSigUrl;
    static QString doKillUrl;
    static QString doChangePwUrl;
    static QString doKillxUrl;
    static QString getEnvUrl;

    static QStringList autoLogoutChoices;

private:
    PeltoUtil() = delete;
};

// Path of a file in the data directory: the directory, "/" and the file-name
// part of the name. A name with no usable file-name part ("", ".", "..") gives
// the null text, so an outside name never leads out of the directory; so
// does any name while the data directory is not known yet.
QString dataFilePath(const QString &name);

#endif
