/*
 * Gathers the program's shared helpers: checks of IDs, passwords, emails and phone numbers, string
 * lists for the core library, encryption calls passed on to the bridge, image and font helpers,
 * time texts, data file paths and the server's endpoint URLs. Most helpers work on their arguments
 * alone; the rest read static data set up before main. The endpoint URLs stay empty until
 * useServer() stores a base and has buildEndpointUrls() join it to each path, with endpointGuard()
 * held while they are written. The ID and phone checks build on each other, with idKind() on top.
 */
#include "app/PeltoUtil.h"

#include "PeltoWire.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoLocalizedStrings.h"
#include "app/PeltoResourceStrings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostInfo>
#include <QImage>
#include <QImageWriter>
#include <QLocale>
#include <QMimeDatabase>
#include <QMutexLocker>
#include <QPainter>
#include <QRegularExpression>

#include "PeltoCore.h"
#include "app/PeltoCoreBridge.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include <cmath>
#include <string>
#include <unistd.h>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

namespace {

// Second element of the system locale's name split at "_" ("en_US" -> "US");
// empty for a name without one, such as "C". libphonenumber then accepts only
// numbers written with their country code.
QByteArray systemRegionCode()
{
    const QStringList parts = QLocale::system().name().split(QLatin1Char('_'));
    return parts.size() > 1 ? parts.at(1).toUtf8() : QByteArray();
}

// The first file that opens and has a non-blank first line wins; an unreadable or blank one passes
// the search on to the next path. With neither usable the result is empty, and userSidString()
// then leaves that part out.
QString readMachineId()
{
    for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QString id = QString::fromLatin1(file.readLine(64)).trimmed();
            if (!id.isEmpty())
                return id;
        }
    }
    return QString();
}

// Compares code points instead of calling QChar::isLetter(), which also accepts letters outside
// ASCII. Callers that want those add their own test for code points above 127.
bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

bool isAsciiDigit(QChar c)
{
    const ushort u = c.unicode();
    return u >= '0' && u <= '9';
}

// Success means the text could be read as a number, not that such a number can exist;
// isValidPhoneNumber() asks that separately.
bool parsePhone(const QString &text, PhoneNumber *number)
{
    const std::string utf8 = text.toStdString();
    const std::string region(PeltoUtil::regionCode.constData(), size_t(PeltoUtil::regionCode.size()));
    return PeltoUtil::phoneUtil()->Parse(utf8, region, number) == PhoneNumberUtil::NO_PARSING_ERROR;
}

// Unit word for the "Destructs in" text: the translated word, looked up in the
// named texts, falling back to the word itself.
QString unitWord(const QString &word)
{
    // The text table is a pointer that may still be null; the untranslated word then serves.
    if (resourceStrings)
        return resourceStrings->value(word, word);
    return word;
}

}  // namespace

// --- Static data, in load order ---------------------------------------------

QString PeltoUtil::sidSuffix;
QString PeltoUtil::idSuffix = QStringLiteral("@pelto");
QString PeltoUtil::platformName = QStringLiteral("Linux");
QString PeltoUtil::aboutText =
    QCoreApplication::translate("PeltoUtil",
                                "Pelto - private messages that destroy themselves\n"
                                "Copyright %1 2014-2026 Pelto Labs. All rights reserved.")
        .arg(QChar(0x00A9));
QString PeltoUtil::megabyteText = QStringLiteral("MB");
// Read once, before main. parsePhone() uses it for numbers written without a country code.
QByteArray PeltoUtil::regionCode = systemRegionCode();
QString PeltoUtil::baseUrl;

// These texts start empty and are filled together by buildEndpointUrls(); its pointer table must
// name each of them.
QString PeltoUtil::newMessageCheckUrl;
QString PeltoUtil::postMessageUrl;
QString PeltoUtil::getUserInfoUrl;
QString PeltoUtil::getUserInfoSingleUrl;
QString PeltoUtil::downloadMessageUrl;
QString PeltoUtil::doLoginUrl;
QString PeltoUtil::registerUserCheckUrl;
QString PeltoUtil::registerUserUrl;
QString PeltoUtil::getWhitelistUrl;
QString PeltoUtil::setWhitelistUrl;
QString PeltoUtil::setUserPropertyUrl;
QString PeltoUtil::getSelfInfoUrl;
QString PeltoUtil::doSuspendUrl;
QString PeltoUtil::linkExternalIDUrl;
QString PeltoUtil::getContactsUrl;
QString PeltoUtil::setContactsUrl;
QString PeltoUtil::ackMessageUrl;
QString PeltoUtil::getXUsersUrl;
QString PeltoUtil::rotateKeyUrl;
QString PeltoUtil::setUserSigUrl;
QString PeltoUtil::doKillUrl;
QString PeltoUtil::doChangePwUrl;
QString PeltoUtil::doKillxUrl;
QString PeltoUtil::getEnvUrl;

QStringList PeltoUtil::autoLogoutChoices = {
    QCoreApplication::translate("QObject", "1 Minute"),
    QCoreApplication::translate("QObject", "5 Minutes"),
    QCoreApplication::translate("QObject", "30 Minutes"),
    QCoreApplication::translate("QObject", "1 Hour"),
    QCoreApplication::translate("QObject", "2 Hours"),
    QCoreApplication::translate("QObject", "4 Hours"),
    QCoreApplication::translate("QObject", "8 Hours"),
    QCoreApplication::translate("QObject", "24 hours"),
};

// A flag of its own, because an empty suffix that was set differs from none: userSidString() ends
// in ":" for the first and has no colon for the second.
bool PeltoUtil::sidSuffixSet = false;
bool PeltoUtil::resumedFromSleep = false;

// Due from 86400 seconds (24 hours) after the last scan: a gap of 86399 is still too short. The
// subtraction is done in 32-bit unsigned arithmetic and then read as signed, so a last scan
// slightly in the future gives a negative gap and is not due, instead of a huge positive one.
bool PeltoUtil::isFriendFinderScanDue(bool sessionExists, qint64 now, qint64 lastScan)
{
    if (!sessionExists)
        return false;
    return qint32(quint32(now) - quint32(lastScan)) > 86399;
}

// Must stay in ascending order, since destructTimerIndex() searches from the end for the first
// step that fits. The count must match the list as well: a missing entry would become 0 at the
// end, and 0 fits any time.
const quint32 PeltoUtil::destructTimerSteps[PeltoUtil::destructTimerStepCount] = {
    3,     4,     5,     6,     7,     8,     9,     10,     12,     15,     20,     30,
    45,    60,    120,   180,   240,   300,   360,   420,    480,    540,    600,    900,
    1200,  1800,  2400,  3000,  3600,  7200,  10800, 14400,  18000,  21600,  25200,  28800,
    32400, 43200, 64800, 86400, 172800, 259200, 345600, 432000, 518400,
};

// Ascending for the same reason as the steps; destructTimerUnit() also searches from the end.
const quint32 PeltoUtil::destructTimerUnits[PeltoUtil::destructTimerUnitCount] = {60, 300, 3600, 86400};

// The paths come from the wire header that the server and the tests share.
static_assert(PeltoWire::endpoints.size() == PeltoUtil::endpointCount, "one text per endpoint");
// Position i here belongs to position i of the pointer table in buildEndpointUrls(). The assertion
// above compares the counts alone, so a changed order would compile and give URLs the wrong paths.
const char *const PeltoUtil::endpointPaths[PeltoUtil::endpointCount] = {
    PeltoWire::endpoints[0],  PeltoWire::endpoints[1],  PeltoWire::endpoints[2],  PeltoWire::endpoints[3],
    PeltoWire::endpoints[4],  PeltoWire::endpoints[5],  PeltoWire::endpoints[6],  PeltoWire::endpoints[7],
    PeltoWire::endpoints[8],  PeltoWire::endpoints[9],  PeltoWire::endpoints[10], PeltoWire::endpoints[11],
    PeltoWire::endpoints[12], PeltoWire::endpoints[13], PeltoWire::endpoints[14], PeltoWire::endpoints[15],
    PeltoWire::endpoints[16], PeltoWire::endpoints[17], PeltoWire::endpoints[18], PeltoWire::endpoints[19],
    PeltoWire::endpoints[20], PeltoWire::endpoints[21], PeltoWire::endpoints[22], PeltoWire::endpoints[23],
};

PeltoUtil::~PeltoUtil() = default;

// --- Identity ------------------------------------------------------------------

QString PeltoUtil::userSidString()
{
    // Builds the text from user number, machine ID and suffix: user 1000 on machine "abc" with
    // suffix "x" gives "uid-1000-abc:x". A change to this layout changes the identity text that
    // callers get for the same user.
    QString sid = QStringLiteral("uid-%1").arg(qulonglong(::getuid()));
    const QString machine = readMachineId();
    if (!machine.isEmpty())
        sid += QLatin1Char('-') + machine;
    if (sidSuffixSet)
        sid += QLatin1Char(':') + sidSuffix;
    return sid;
}

void PeltoUtil::setSidSuffix(const QString &suffix)
{
    sidSuffix = suffix;
    sidSuffixSet = true;
}

bool PeltoUtil::hasSidSuffix()
{
    return sidSuffixSet;
}

QString PeltoUtil::deviceName()
{
    QString host = QHostInfo::localHostName();
    host.remove(QRegularExpression(QStringLiteral(".local$")));
    return QStringLiteral("Desktop ") + host;
}

QString PeltoUtil::versionString()
{
    // The space at the end is part of the result: "Linux v2.6.0 ".
    return platformName + QStringLiteral(" v") + QStringList{QStringLiteral("2"), QStringLiteral("6"), QStringLiteral("0")}.join(QLatin1Char('.'))
           + QLatin1Char(' ');
}

int PeltoUtil::coreLoginParameter()
{
    return 260;
}

// --- Checks ---------------------------------------------------------------------

int PeltoUtil::idKind(const QString &id)
{
    // A full ID ends in the process-wide suffix.
    const int at = id.indexOf(QLatin1Char('@'));
    // Compared from the first "@" and with exact case. A text with this suffix is settled here:
    // "alice@pelto" gives 0 for "alice", while "ab@pelto" gives -1 because "ab" is too short, and
    // is not tried as an email address.
    if (at >= 0 && id.mid(at) == idSuffix)
        return isValidPeltoId(id.left(at)) ? 0 : -1;
    // This range also caps email addresses at 50, although isValidEmail() itself takes up to 254.
    if (id.size() < 4 || id.size() > 50)
        return -1;
    // Results are 1 for an email address, 2 for a phone number, 0 for an ID and -1 for none of
    // them. The first check that accepts decides, so a text that is both a phone number and a
    // possible ID counts as a phone number.
    if (isValidEmail(id))
        return 1;
    if (isValidPhoneNumber(id))
        return 2;
    return isValidPeltoId(id) ? 0 : -1;
}

// Takes the ID with or without the suffix, here in any case, and checks just the part before it.
// For "alice@pelto" n is 11 - 6 = 5, so the "@" is never tested as a character of the ID; without
// the suffix an "@" is refused.
bool PeltoUtil::isValidPeltoId(const QString &id)
{
    int n = id.length();
    if (id.endsWith(idSuffix, Qt::CaseInsensitive))
        n -= idSuffix.length();
    // Also keeps id.at(0) below from being reached with an empty text.
    if (n < 4 || n > 15)
        return false;

    // A digit may follow but not lead. Above code point 127 Unicode's own letter classes decide;
    // combining marks pass because some scripts write vowels with them.
    const QChar first = id.at(0);
    const bool firstOk = isAsciiLetter(first) || (first.unicode() > 127 && first.isLetter()) || first.isMark();
    if (!firstOk)
        return false;

    for (int i = 1; i < n; ++i) {
        const QChar c = id.at(i);
        const bool ok = isAsciiLetter(c) || isAsciiDigit(c) || (c.unicode() > 127 && c.isLetterOrNumber()) || c.isMark();
        if (!ok)
            return false;
    }
    return true;
}

bool PeltoUtil::isValidPassword(const QString &password)
{
    return password.length() > 3;
}

// Rates a password as 0, 25, 50, 75 or 100. Easily guessed parts (the word "password", the user ID
// and the ID reversed) are cut from a copy, and what remains is scored by length times the number
// of character classes.
int PeltoUtil::passwordStrength(const QString &userId, const QString &password)
{
    QString p = password;
    p.remove(QStringLiteral("password"), Qt::CaseSensitive);

    if (!userId.isEmpty() && password.length() >= userId.length()) {
        if (password.contains(userId, Qt::CaseSensitive))
            p.remove(userId, Qt::CaseSensitive);
        // The ID spelled backwards counts as just as guessable. An ID that reads the same both
        // ways, such as "anna", was already dealt with above.
        QString reversed;
        reversed.reserve(userId.length());
        for (int i = userId.length() - 1; i >= 0; --i)
            reversed.append(userId.at(i));
        if (reversed != userId && password.contains(reversed, Qt::CaseSensitive))
            p.remove(reversed, Qt::CaseSensitive);
    }

    // Nothing but guessable parts; this return also guards p.at(0) below.
    if (p.isEmpty())
        return 0;

    bool digit = false, lower = false, upper = false, symbol = false, space = false;
    bool varied = false;
    const QChar head = p.at(0);
    for (const QChar c : qAsConst(p)) {
        digit = digit || c.isDigit();
        lower = lower || c.isLower();
        upper = upper || c.isUpper();
        // isSymbol() means Unicode's symbol classes, such as "$" and "+". Punctuation such as "!"
        // lengthens the password but adds no class.
        symbol = symbol || c.isSymbol();
        space = space || c.isSpace();
        varied = varied || c != head;
    }
    // One character repeated, or a single one left over, rates 0: "password1" leaves "1".
    if (!varied)
        return 0;
    if (password.length() <= 3)
        return 0;

    // For "passwordAb1" the rest is "Ab1": digit, lower and upper make 3 classes, so the score is
    // (3 + 1) * 3 = 12 and the result 50. Plain "abcd" scores (4 + 1) * 1 = 5 and gets 25.
    const int classes = int(digit) + int(lower) + int(upper) + int(symbol) + int(space);
    const int score = (p.length() + 1) * classes;
    if (score < 5)
        return 0;
    if (score < 10)
        return 25;
    if (score < 15)
        return 50;
    if (score < 20)
        return 75;
    return 100;
}

// Checks the form of an address in two passes, the local part with its set of allowed characters
// and then the placing of dots and hyphens in the domain. No server is asked.
bool PeltoUtil::isValidEmail(const QString &address)
{
    static const QString emailSpecialChars = QStringLiteral("!#$%&'*+-/=?^_`{|}~");

    const int len = address.length();
    if (len < 1 || len > 254 || address.at(0) == QLatin1Char('@'))
        return false;

    // Local part, up to the first unescaped "@".
    int at = -1;
    bool afterDot = false;
    for (int i = 0; i < len; ++i) {
        const QChar c = address.at(i);
        if (c == QLatin1Char('@')) {
            at = i;
            break;
        }
        if (c == QLatin1Char('\\')) {
            if (i == len - 1)
                return false;
            ++i;  // the escaped character is taken as it is
            continue;
        }
        if (c == QLatin1Char('.')) {
            // A dot must stand between two other characters: not first, last, doubled or right
            // before the "@".
            if (i == 0 || afterDot || i == len - 1 || address.at(i + 1) == QLatin1Char('@'))
                return false;
            afterDot = true;
            continue;
        }
        const bool accepted = isAsciiLetter(c) || isAsciiDigit(c) || (c.unicode() > 127 && c.isLetterOrNumber())
                              || emailSpecialChars.contains(c);
        if (!accepted)
            return false;
        afterDot = false;
    }
    // at is both the position of the "@" and the length of the local part; it is still -1 when no
    // "@" was found.
    if (at < 1 || at > 63)
        return false;

    // Domain part, from the "@" to the end.
    bool prevDot = true;
    // prevDot starts out true, so the start of the domain is treated like the start of a label:
    // "a@.com" and "a@-b.com" both fail.
    for (int i = at; i < len; ++i) {
        const QChar c = address.at(i);
        if (c == QLatin1Char('@'))
            continue;
        // A hyphen may stand inside a label but not at its start or end, so "a@b-.com" fails.
        if (c == QLatin1Char('-')) {
            if (prevDot || i == len - 1 || address.at(i + 1) == QLatin1Char('.'))
                return false;
            continue;
        }
        if (c == QLatin1Char('.')) {
            if (prevDot)
                return false;
            prevDot = true;
            continue;
        }
        prevDot = false;
    }

    // The domain loop steps over each "@", so a second one is caught here. Escaped ones in the
    // local part are counted too.
    return address.count(QLatin1Char('@')) <= 1;
}

// --- Phone numbers ----------------------------------------------------------------

PeltoUtil::PhoneNumberUtil *PeltoUtil::phoneUtil()
{
    // The library's shared instance, which callers must not delete.
    return PhoneNumberUtil::GetInstance();
}

// number may be null when just the answer is wanted. Otherwise it receives the parsed number, and
// may hold one even when the result is false, so the result has to be checked before it is used.
bool PeltoUtil::isValidPhoneNumber(const QString &text, PhoneNumber *number)
{
    PhoneNumber local;
    PhoneNumber *target = number ? number : &local;
    if (!parsePhone(text, target))
        return false;
    if (!phoneUtil()->IsValidNumber(*target))
        return false;
    // Parsing turns letters into digits, so the original text is searched for them. At the first
    // letter the library decides whether the text is a number spelled with letters, as in
    // 1-800-FLOWERS; stray letters in an ordinary number make it invalid.
    for (const QChar c : text) {
        if (c.isLetter())
            return phoneUtil()->IsAlphaNumber(text.toStdString());
    }
    return true;
}

QString PeltoUtil::formatPhoneNumber(const QString &text)
{
    PhoneNumber number;
    if (!parsePhone(text, &number))
        return QStringLiteral("???");
    return formatPhoneInternational(number);
}

QString PeltoUtil::formatPhoneInternational(const PhoneNumber &number)
{
    std::string out;
    phoneUtil()->Format(number, PhoneNumberUtil::INTERNATIONAL, &out);
    return QString::fromStdString(out);
}

// The compact form for machines, "+442079460958" where formatPhoneInternational() gives "+44 20
// 7946 0958".
QString PeltoUtil::formatPhoneE164(const PhoneNumber &number)
{
    std::string out;
    phoneUtil()->Format(number, PhoneNumberUtil::E164, &out);
    return QString::fromStdString(out);
}

// --- Conversions for the core library ------------------------------------------------

namespace {

// Appends nothing when no string could be made, so the array can end up shorter than the caller's
// list.
void appendUtf8String(CFMutableArrayRef array, const QString &text)
{
    // The bridge's conversion gives null for an empty text; here an empty text
    // keeps its place in the list as an empty string.
    CFStringRef string = text.isEmpty()
                             ? CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(""), 0,
                                                       kCFStringEncodingUTF8, false)
                             : cfStringFromString(text);
    // The array holds the caller's one reference; an extra retain here would
    // outlive the caller's release of every value.
    if (string)
        CFArrayAppendValue(array, string);
}

}  // namespace

CFMutableArrayRef PeltoUtil::toCFStringArray(const QStringList &texts)
{
    // Null callbacks make an array that neither retains nor releases its values. The caller has to
    // release each string and then the array; releasing the array alone would leak the strings.
    CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
    for (const QString &text : texts)
        appendUtf8String(array, text);
    return array;
}

// Ownership is as in toCFStringArray().
CFMutableArrayRef PeltoUtil::phoneNumbersToCFArray(const QList<PhoneNumber> &numbers)
{
    CFMutableArrayRef array = CFArrayCreateMutable(kCFAllocatorDefault, 0, nullptr);
    for (const PhoneNumber &number : numbers)
        appendUtf8String(array, formatPhoneE164(number));
    return array;
}

// The leading "::" in the body picks the global function; without it this method would call itself
// without end.
void PeltoUtil::startFipsMode()
{
    ::startFipsMode();
}

// --- Database key and local encryption ----------------------------------------------
// Each is the bridge's function of the same purpose under the name the rest of
// the program uses; the body lives once, in app/PeltoCoreBridge.cpp.

QString PeltoUtil::databaseKey(int *status, const QString &password, const QString &sidText)
{
    return coreDatabaseKey(status, password, sidText);
}

QString PeltoUtil::databasePath(int *status, const QString &password, const QString &sidText, const QString &name)
{
    return coreDatabasePath(status, password, sidText, name);
}

QByteArray PeltoUtil::encodePlainText(const QByteArray &data, const QByteArray &key)
{
    return coreEncodePlainText(data, key);
}

QByteArray PeltoUtil::decodeCipherText(const QByteArray &cipher, const QByteArray &key)
{
    return coreDecodeCipherText(cipher, key);
}

QByteArray PeltoUtil::encryptBytes(const QByteArray &data, int *status)
{
    return coreEncryptBytes(data, status);
}

QByteArray PeltoUtil::decryptBytes(const QByteArray &data, int *status)
{
    return coreDecryptBytes(data, status);
}

QByteArray PeltoUtil::encryptString(const QString &text, int *status)
{
    return coreEncryptString(text, status);
}

QString PeltoUtil::decryptString(const QByteArray &data, int *status)
{
    return coreDecryptString(data, status);
}

QByteArray PeltoUtil::encryptNumber(qint64 value, int *status)
{
    return coreEncryptNumber(value, status);
}

qint64 PeltoUtil::decryptNumber(const QByteArray &data, qint64 fallback, int *status)
{
    return coreDecryptNumber(data, fallback, status);
}

// --- Small helpers ------------------------------------------------------------------

void PeltoUtil::writeJpeg(const QImage &image, QIODevice *device)
{
    QImageWriter writer(device, QByteArrayLiteral("JPEG"));
    writer.setCompression(9);
    // The writer would drop the alpha channel and leave the colour under it,
    // black where the picture is fully transparent.
    writer.write(onWhite(image));
}

// Returns the picture itself when it has no alpha channel, otherwise an opaque copy painted over
// white.
QImage PeltoUtil::onWhite(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    // Both images need the same ratio. At ratio 2 the picture is drawn at half its pixel size in
    // logical units, and on a target left at ratio 1 it would cover just a quarter of the area.
    flat.setDevicePixelRatio(image.devicePixelRatio());
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

int PeltoUtil::scaledFontSize(double factor)
{
    // Rounds up to whole points: a 10 point font with factor 1.25 gives 12.5 and so 13.
    return int(std::ceil(QGuiApplication::font().pointSizeF() * factor));
}

QFont PeltoUtil::smallerFont(const QFont &font)
{
    QFont smaller(font);
    // 12 points become 7, while sizes up to 5 stay as they are, since the result would not be
    // positive. A font sized in pixels reports -1 and is left alone too.
    if (font.pointSize() > 5)
        smaller.setPointSize(font.pointSize() - 5);
    return smaller;
}

// Judges the content, not a file name. Types other than image, video and PDF give -1.
int PeltoUtil::attachmentTypeForData(const QByteArray &data)
{
    const QString name = QMimeDatabase().mimeTypeForData(data).name();
    if (name.contains(QLatin1String("image")))
        return 2;
    if (name.contains(QLatin1String("video")))
        return 4;
    if (name.contains(QLatin1String("pdf")))
        return 5;
    return -1;
}

// --- Destruct-time steps ------------------------------------------------------------

int PeltoUtil::destructTimerIndex(quint32 seconds)
{
    // Finds the longest step that does not exceed the time: 100 seconds gives position 13, the
    // step of 60. Times beyond the last step get the last position.
    for (int pos = destructTimerStepCount - 1; pos >= 0; --pos) {
        if (destructTimerSteps[pos] <= seconds)
            return pos;
    }
    // Reached for 0 to 2 seconds, below the shortest step; position 3 is the step of 6 seconds.
    return 3;
}

// Positions outside the table are held to its ends: -1 gives 3 seconds and 45 gives 518400. Going
// through destructTimerIndex() and back rounds a time down to a step.
int PeltoUtil::destructTimerSeconds(int position)
{
    if (position < 0)
        return int(destructTimerSteps[0]);
    if (position >= destructTimerStepCount)
        return int(destructTimerSteps[destructTimerStepCount - 1]);
    return int(destructTimerSteps[position]);
}

// Picks the largest unit that fits: 299 gives 60, 300 gives 300 and 7200 gives 3600. Times under a
// minute also get 60.
int PeltoUtil::destructTimerUnit(quint32 seconds)
{
    for (int i = destructTimerUnitCount - 1; i >= 0; --i) {
        if (destructTimerUnits[i] <= seconds)
            return int(destructTimerUnits[i]);
    }
    return 60;
}

// --- Time texts ---------------------------------------------------------------------

QString PeltoUtil::durationText(qint64 seconds)
{
    // Splits the time into parts and leaves out those that are zero: 93784 gives "1 day 2 hours 3
    // minutes 4 seconds ", with a space at the end. Zero seconds give an empty text.
    const qint64 days = seconds / 86400;
    const qint64 hours = (seconds / 3600) % 24;
    const qint64 minutes = (seconds / 60) % 60;
    const qint64 secs = seconds % 60;

    QString text;
    if (days != 0)
        text += (days == 1 ? tr("%1 day ") : tr("%1 days ")).arg(days);
    if (hours != 0)
        text += (hours == 1 ? tr("%1 hour ") : tr("%1 hours ")).arg(hours);
    if (minutes != 0)
        text += (minutes == 1 ? tr("%1 minute ") : tr("%1 minutes ")).arg(minutes);
    if (secs != 0)
        text += (secs == 1 ? tr("%1 second ") : tr("%1 seconds ")).arg(secs);
    return text;
}

QString PeltoUtil::destructsInText(qint64 seconds)
{
    // The three arrays share one order, days to seconds, so index i picks a value and its word.
    // With English words 3661 gives "Destructs in 1 hour, 1 minute, 1 second"; zero or less leaves
    // the opening words alone.
    const qint64 values[4] = {seconds / 86400, (seconds / 3600) % 24, (seconds / 60) % 60, seconds % 60};
    const QString singular[4] = {localizedStrings.day, localizedStrings.hour, localizedStrings.minute,
                                 localizedStrings.second};
    const QString plural[4] = {localizedStrings.days, localizedStrings.hours, localizedStrings.minutes,
                               localizedStrings.seconds};

    QStringList parts;
    for (int i = 0; i < 4; ++i) {
        if (values[i] > 0)
            parts << QString::number(values[i]) + QLatin1Char(' ')
                         + unitWord(values[i] == 1 ? singular[i] : plural[i]);
    }
    return QStringLiteral("Destructs in ") + parts.join(QStringLiteral(", "));
}

QString PeltoUtil::timestampText(qint64 secondsSinceEpoch)
{
    // The machine's clock: no session clock is reachable here. A caller
    // that holds the application clock's time passes it.
    return timestampText(secondsSinceEpoch, QDateTime::fromSecsSinceEpoch(currentUnixTime()));
}

QString PeltoUtil::timestampText(qint64 secondsSinceEpoch, const QDateTime &now)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(secondsSinceEpoch * 1000, Qt::LocalTime);
    // Brought to local time like t, so that both dates belong to the same zone. Calendar days are
    // compared, not hours: 23:59 seen two minutes later is already "Yesterday".
    const QDate today = now.toLocalTime().date();
    const QLocale locale = QLocale::system();

    QString prefix;
    QString format;
    if (t.date() == today) {
        prefix = tr("Today, ");
        // Lower case turns the "AP" marker into "ap", which prints am or pm in small letters. A
        // 24-hour "HH" becomes "hh", which Qt still reads as 24-hour when no marker is present.
        format = locale.timeFormat(QLocale::ShortFormat).toLower();
    } else if (t.date() == today.addDays(-1)) {
        prefix = tr("Yesterday, ");
        format = locale.timeFormat(QLocale::ShortFormat).toLower();
    } else {
        // This format also holds the date, where "M" is the month and "m" the minute, so lowering
        // it whole would print minutes for months. Just a marker at the end is changed.
        format = locale.dateTimeFormat(QLocale::ShortFormat);
        if (format.endsWith(QLatin1String("AP")))
            format.replace(format.length() - 2, 2, QStringLiteral("ap"));
    }
    return prefix + t.toString(format);
}

// Reading clears the flag, so one resume is reported to one caller; a later call gets false until
// the flag is set again.
bool PeltoUtil::takeResumedFromSleep()
{
    const bool resumed = resumedFromSleep;
    resumedFromSleep = false;
    return resumed;
}

// --- Data directory -----------------------------------------------------------------

void PeltoUtil::removeDataFiles()
{
    // Qt takes an empty path as the working directory, so without this check the names of its
    // files would go to removeDataFile().
    if (dataDirectory.isEmpty())
        return;
    // Subdirectories and hidden files are not listed and stay. The list is complete before the
    // first removal, so removing does not disturb the walk.
    const QStringList names = QDir(dataDirectory).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString &name : names)
        removeDataFile(name);  // a file that cannot be removed stays
}

// Keeps just the last part of name, so the result lies directly in the data directory:
// "../x/photo.jpg" leads to "photo.jpg" there. A name without a usable last part, such as "x/" or
// "..", gives a null string, which callers must check for.
QString dataFilePath(const QString &name)
{
    const QString fileName = QFileInfo(name).fileName();
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || dataDirectory.isEmpty())
        return QString();
    return dataDirectory + QLatin1Char('/') + fileName;
}

// --- Endpoint texts -----------------------------------------------------------------

QMutex &PeltoUtil::endpointGuard()
{
    // Made at the first call, so it is ready even for code that runs before main.
    static QMutex guard;
    return guard;
}

void PeltoUtil::useServer(const QString &base, const QByteArray &credential)
{
    {
        // Base and credential change under one lock, so a reader that holds the guard sees a pair
        // that belongs together. The block ends before buildEndpointUrls(), which takes the same
        // non-recursive mutex and would otherwise wait forever.
        QMutexLocker lock(&endpointGuard());
        baseUrl = base;
        serverCredential = credential;
    }
    buildEndpointUrls();
}

void PeltoUtil::buildEndpointUrls()
{
    // Held through the whole loop, so a reader with the guard never sees texts from two different
    // bases. Callers must not hold it already.
    QMutexLocker lock(&endpointGuard());
    // Same order as endpointPaths. An endpoint must be added at the same position in both tables;
    // a missing pointer here would be null and be written through below.
    QString *const texts[endpointCount] = {
        &newMessageCheckUrl, &postMessageUrl,  &getUserInfoUrl,       &getUserInfoSingleUrl,
        &downloadMessageUrl, &doLoginUrl,      &registerUserCheckUrl, &registerUserUrl,
        &getWhitelistUrl,    &setWhitelistUrl, &setUserPropertyUrl,   &getSelfInfoUrl,
        &doSuspendUrl,       &linkExternalIDUrl, &getContactsUrl,     &setContactsUrl,
        &ackMessageUrl,      &getXUsersUrl,    &rotateKeyUrl,         &setUserSigUrl,
        &doKillUrl,          &doChangePwUrl,   &doKillxUrl,           &getEnvUrl,
    };
    // Plain joining: no slash is added between base and path, so the two must fit together as they
    // are.
    for (int i = 0; i < endpointCount; ++i)
        *texts[i] = baseUrl + QLatin1String(endpointPaths[i]);
}
