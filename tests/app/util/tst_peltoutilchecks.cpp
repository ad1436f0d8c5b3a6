// Identity, input checks, phone numbers, data files and endpoint texts.
// Runs with LANG/LC_ALL=en_US.UTF-8, so the phone region is "US".

#include "app/PeltoGlobals.h"
#include "app/PeltoUtil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHostInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <phonenumbers/phonenumber.pb.h>

#include <unistd.h>

// Checks the PeltoUtil helpers and the global dataFilePath() against fixed expected values. Qt
// Test calls the private slots in the order declared here; a slot ending in _data is no test of
// its own but fills a table, and the slot named without that ending runs once per row. PeltoUtil's
// members and dataDirectory are shared by the whole process, so the tests that change the sid
// suffix, the phone region or the data directory put the old value back. The endpoint and font
// tests leave their base URL and application font in place for whatever runs after them.
class TestPeltoUtilChecks : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void sidSuffix();
    void deviceAndVersion();

    void peltoId_data();
    void peltoId();
    void password_data();
    void password();
    void strength_data();
    void strength();
    void email_data();
    void email();

    void regionFromLocale();
    void phone_data();
    void phone();
    void phoneWithoutRegion_data();
    void phoneWithoutRegion();
    void phoneFormats();

    void cfStringArrays();
    void attachmentTypes();
    void jpegKeepsWhatTheEyeSees_data();
    void jpegKeepsWhatTheEyeSees();
    void scaledFont();
    void staticTexts();
    void endpoints();
    void dataFilePaths_data();
    void dataFilePaths();
    void removeDataFiles();
};

void TestPeltoUtilChecks::identity()
{
    const QString sid = PeltoUtil::userSidString();
    QVERIFY(!sid.isEmpty());
    // The user id comes first, so two accounts on one machine get different texts.
    QVERIFY(sid.startsWith(QStringLiteral("uid-%1").arg(::getuid())));
    // Same text on every call: it feeds the database key.
    QCOMPARE(PeltoUtil::userSidString(), sid);

    // The exact text can be compared only where this file is readable and not empty; elsewhere the
    // prefix check above has to do.
    QFile machineId(QStringLiteral("/etc/machine-id"));
    if (machineId.open(QIODevice::ReadOnly)) {
        // readLine() keeps the line break, so the id is trimmed before it is compared.
        const QString id = QString::fromLatin1(machineId.readLine()).trimmed();
        if (!id.isEmpty())
            QCOMPARE(sid, QStringLiteral("uid-%1-%2").arg(::getuid()).arg(id));
    }
}

void TestPeltoUtilChecks::sidSuffix()
{
    const QString plain = PeltoUtil::userSidString();
    // Needs a process in which no suffix has been set yet; the lines at the end of this test bring
    // that state back.
    QVERIFY(!PeltoUtil::hasSidSuffix());
    PeltoUtil::setSidSuffix(QStringLiteral("console"));
    QVERIFY(PeltoUtil::hasSidSuffix());
    // The suffix goes after the whole text, behind a colon, so the text without a suffix stays a
    // prefix of the new one.
    QCOMPARE(PeltoUtil::userSidString(), plain + QStringLiteral(":console"));
    // An empty suffix still adds the separator once set.
    PeltoUtil::setSidSuffix(QString());
    QCOMPARE(PeltoUtil::userSidString(), plain + QStringLiteral(":"));
    // The fields are reset directly because setSidSuffix() cannot undo itself: with an empty text
    // it still leaves the colon, as just checked. Both go back, the flag that decides on the colon
    // and the text behind it.
    PeltoUtil::sidSuffixSet = false;
    PeltoUtil::sidSuffix.clear();
    QCOMPARE(PeltoUtil::userSidString(), plain);
}

void TestPeltoUtilChecks::deviceAndVersion()
{
    QString host = QHostInfo::localHostName();
    // A trailing ".local" is not part of the device name: a host called "box.local" is expected as
    // "Desktop box".
    host.remove(QRegularExpression(QStringLiteral(".local$")));
    QCOMPARE(PeltoUtil::deviceName(), QStringLiteral("Desktop ") + host);
    // The blank at the end belongs to the expected text.
    QCOMPARE(PeltoUtil::versionString(), QStringLiteral("Linux v2.6.0 "));
    QCOMPARE(PeltoUtil::coreLoginParameter(), 260);
}

// The rows pin down a length of 4 to 15, counted without the "@pelto" ending, a first character
// that is not a digit, and no signs such as dot, blank or underscore. Both limits are tried from
// both sides, with and without the ending.
void TestPeltoUtilChecks::peltoId_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");

    QTest::newRow("4 letters") << "abcd" << true;
    QTest::newRow("3 letters") << "abc" << false;
    QTest::newRow("15 chars") << "abcdefghijklmn5" << true;
    QTest::newRow("16 chars") << "abcdefghijklmno6" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("4 + suffix") << "abcd@pelto" << true;
    // The ending is recognised in any mix of case, otherwise the @ would make the id invalid.
    QTest::newRow("4 + suffix upper") << "abcd@PELTO" << true;
    QTest::newRow("4 + suffix mixed") << "abcd@PeLtO" << true;
    // Nine characters in all, but only the three before the ending count, so the id is too short.
    QTest::newRow("3 + suffix") << "abc@pelto" << false;
    QTest::newRow("15 + suffix") << "abcdefghijklmn5@Pelto" << true;
    QTest::newRow("16 + suffix") << "abcdefghijklmno6@pelto" << false;
    QTest::newRow("suffix alone") << "@pelto" << false;
    QTest::newRow("digits after first") << "a123" << true;
    QTest::newRow("first digit") << "1abc" << false;
    QTest::newRow("underscore") << "ab_cd" << false;
    QTest::newRow("dot") << "ab.cd" << false;
    QTest::newRow("blank") << "ab cd" << false;
    // Only the "@pelto" ending is taken off; any other @ stays in the id and is refused.
    QTest::newRow("other domain") << "abcd@other" << false;
    QTest::newRow("umlaut first") << QString::fromUtf8("äbcd") << true;
    QTest::newRow("cyrillic") << QString::fromUtf8("абвгд") << true;
    QTest::newRow("cjk") << QString::fromUtf8("名前名前") << true;
    // U+0661 is a digit outside ASCII. It passes after the first character, just as 1 does in
    // "a123".
    QTest::newRow("arabic-indic digit") << QString::fromUtf8("abc\u0661") << true;
    // A combining mark may even stand first, where a digit may not.
    QTest::newRow("combining mark first") << QString::fromUtf8("\u0301abc") << true;
    QTest::newRow("combining mark inside") << QString::fromUtf8("abe\u0301") << true;
    QTest::newRow("non-ascii symbol") << QString::fromUtf8("ab\u00a9d") << false;
    // The emoji takes two UTF-16 units, so the id is 5 units long and passes the length rule; it
    // is the character itself that is refused.
    QTest::newRow("non-bmp emoji") << QString::fromUtf8("abc\U0001F600") << false;
}

void TestPeltoUtilChecks::peltoId()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(PeltoUtil::isValidPeltoId(id), valid);
}

// The only rule is a length of at least 4, counted in UTF-16 units as QString does, not in visible
// characters.
void TestPeltoUtilChecks::password_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("3") << "abc" << false;
    QTest::newRow("4") << "abcd" << true;
    QTest::newRow("4 non-ascii") << QString::fromUtf8("äöüß") << true;
    // One letter and one emoji make 1 + 2 = 3 units, one short of the limit; the two emoji in the
    // next row make 4.
    QTest::newRow("emoji is 2 units") << QString::fromUtf8("a\U0001F600") << false;
    QTest::newRow("2 emoji are 4 units") << QString::fromUtf8("\U0001F600\U0001F600") << true;
}

void TestPeltoUtilChecks::password()
{
    QFETCH(QString, password);
    QFETCH(bool, valid);
    QCOMPARE(PeltoUtil::isValidPassword(password), valid);
}

// The result moves in steps of 25 from 0 to 100. The user id, the same id reversed and the word
// "password" are taken out first, and what is left is rated by its length and by the kinds of
// characters in it. Lower-case letters alone show the effect of length: 4 give 25, 9 give 50, 14
// give 75 and 19 give 100.
void TestPeltoUtilChecks::strength_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("strength");

    QTest::newRow("3 chars") << "bob" << "aB1" << 0;
    QTest::newRow("equals id") << "alice" << "alice" << 0;
    QTest::newRow("only password") << "bob" << "password" << 0;
    // Every occurrence of the word is taken out, not just the first, so nothing is left to rate.
    QTest::newRow("password twice") << "bob" << "passwordpassword" << 0;
    QTest::newRow("one repeated char") << "bob" << "aaaaaaaa" << 0;
    QTest::newRow("upper lower digit 9") << "bob" << "Abcdefg12" << 100;
    QTest::newRow("9 lower") << "bob" << "abcdefghi" << 50;
    QTest::newRow("4 lower score 5") << "bob" << "abcd" << 25;
    // As long as "abcd", but the digit brings in a second kind of character and lifts the result
    // from 25 to 50.
    QTest::newRow("lower+digit score 10") << "bob" << "abc1" << 50;
    QTest::newRow("14 lower score 15") << "zed" << "abcdefghijklmn" << 75;
    QTest::newRow("19 lower score 20") << "zed" << "abcdefghijklmnopqrs" << 100;
    // The exclamation mark adds nothing beyond its length, so the result stays at the 25 of
    // "abcd"; the plus in the next row raises it to 50.
    QTest::newRow("exclamation is not a symbol") << "bob" << "abcd!" << 25;
    QTest::newRow("plus is a symbol") << "bob" << "abcd+" << 50;
    QTest::newRow("space counts") << "bob" << "ab cd" << 50;
    // The word is matched with its case, so the capital P keeps all nine characters in the rating.
    // In the next row "password" is taken out of "password1" and only "1" remains, which rates 0.
    QTest::newRow("Password capital kept") << "bob" << "Password1" << 100;
    QTest::newRow("password1 leaves one char") << "bob" << "password1" << 0;
    // Without the id only "AB" is left, too short to rate above 0.
    QTest::newRow("id removed") << "abcd" << "abcdAB" << 0;
    // The password holds "dcba", the id backwards. Without it "xxyz1" is left, five characters of
    // two kinds, which gives 50.
    QTest::newRow("reversed id removed") << "abcd" << "xdcbaxyz1" << 50;
    // The id reads the same both ways, so the forward and the backward match are the same text.
    // "xyz12" must be left whole.
    QTest::newRow("palindrome id removed once") << "abba" << "abbaxyz12" << 50;
    // "ABCD" is not the id "abcd", so all six characters count. Were it taken out, "xy" alone
    // would be too short.
    QTest::newRow("id case-sensitive") << "abcd" << "ABCDxy" << 50;
    QTest::newRow("id longer than password") << "abcdefgh" << "abcd1" << 50;
    // An empty id takes nothing away: the result equals that of "abcd" with an unrelated id.
    QTest::newRow("empty id") << "" << "abcd" << 25;
    // The case of letters outside ASCII counts too: four letters of one case would give 25, the
    // capital makes it 50.
    QTest::newRow("non-ascii lower upper") << "bob" << QString::fromUtf8("äöÜß") << 50;
}

void TestPeltoUtilChecks::strength()
{
    QFETCH(QString, userId);
    QFETCH(QString, password);
    QFETCH(int, strength);
    QCOMPARE(PeltoUtil::passwordStrength(userId, password), strength);
}

// The rows cover the part before the @, where a backslash escapes the next character, then the
// domain, then the two lengths. The rules are the checker's own and in places looser than one may
// expect: an empty domain and a domain ending in a dot both pass.
void TestPeltoUtilChecks::email_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");

    QTest::newRow("a@b") << "a@b" << true;
    QTest::newRow("plain") << "john.smith@example.com" << true;
    QTest::newRow("empty domain") << "a@" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("starts with @") << "@b" << false;
    QTest::newRow("no @") << "abc" << false;
    QTest::newRow("local starts with dot") << ".a@b" << false;
    QTest::newRow("local ends with dot") << "a.@b" << false;
    QTest::newRow("two dots") << "a..b@c" << false;
    // The text is a.\x.b@c. The escaped x does not count as a character between the dots, so the
    // second dot is taken as following the first.
    QTest::newRow("escaped pair keeps dot run") << "a.\\x.b@c" << false;
    // Here the plain b after the escaped x separates the two dots, so the same start is accepted.
    QTest::newRow("letter ends dot run") << "a.\\xb.c@d" << true;
    // The pair does not end a dot run, yet it does keep the part before the @ from ending in a
    // dot.
    QTest::newRow("escaped pair before @") << "a.\\x@b" << true;
    // The middle dot is escaped and passes, but the plain dot after it still meets the run begun
    // by the first.
    QTest::newRow("escape keeps dot run") << "a.\\..b@c" << false;
    QTest::newRow("escaped blank") << "a\\ b@c" << true;
    // Escaping does not help an @: a second one is refused either way.
    QTest::newRow("escaped @") << "a\\@b@c" << false;
    QTest::newRow("trailing backslash") << "abc\\" << false;
    QTest::newRow("second @") << "a@b@c" << false;
    QTest::newRow("special signs") << "!#$%&'*+-/=?^_`{|}~@x" << true;
    QTest::newRow("blank in local") << "a b@c" << false;
    QTest::newRow("comma in local") << "a,b@c" << false;
    QTest::newRow("domain starts with -") << "a@-b" << false;
    QTest::newRow("domain starts with .") << "a@.b" << false;
    QTest::newRow("domain ends with -") << "a@b-" << false;
    // The hyphen rule holds for each label between dots, not just for the ends of the domain.
    QTest::newRow("domain - before .") << "a@b-.c" << false;
    QTest::newRow("domain ends with .") << "a@b." << true;
    QTest::newRow("domain two dots") << "a@b..c" << false;
    QTest::newRow("domain double hyphen") << "a@b--c.d" << true;
    QTest::newRow("domain after dot hyphen") << "a@b.-c" << false;
    // The part before the @ may have up to 63 characters; the next row has one more and fails.
    QTest::newRow("local 63") << QString(63, QLatin1Char('a')) + "@b" << true;
    QTest::newRow("local 64") << QString(64, QLatin1Char('a')) + "@b" << false;
    // 63 + 1 + 190 = 254 characters, the longest address accepted. The next row adds one to the
    // domain, while its first part stays within its own limit, so only the total can fail it.
    QTest::newRow("254 chars") << QString(63, QLatin1Char('a')) + "@" + QString(190, QLatin1Char('b')) << true;
    QTest::newRow("255 chars") << QString(63, QLatin1Char('a')) + "@" + QString(191, QLatin1Char('b')) << false;
    QTest::newRow("non-ascii local") << QString::fromUtf8("jörg@example.de") << true;
    QTest::newRow("non-ascii digit local") << QString::fromUtf8("a\u0661@b") << true;
    QTest::newRow("non-ascii symbol local") << QString::fromUtf8("a\u00a9@b") << false;
    QTest::newRow("idn domain") << QString::fromUtf8("a@bücher.de") << true;
}

void TestPeltoUtilChecks::email()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(PeltoUtil::isValidEmail(address), valid);
}

// The national rows of phone_data() need this region. With none set, the same numbers are refused,
// as phoneWithoutRegion_data() shows.
void TestPeltoUtilChecks::regionFromLocale()
{
    QCOMPARE(PeltoUtil::regionCode, QByteArray("US"));
    QVERIFY(PeltoUtil::phoneUtil() != nullptr);
}

void TestPeltoUtilChecks::phone_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("e164");

    QTest::newRow("international") << "+1 650-253-0000" << true << "+16502530000";
    QTest::newRow("national in US") << "(650) 253-0000" << true << "+16502530000";
    QTest::newRow("digits only") << "6502530000" << true << "+16502530000";
    QTest::newRow("other country") << "+44 20 7031 3000" << true << "+442070313000";
    QTest::newRow("finnish mobile") << "+358 40 1234567" << true << "+358401234567";
    // Full-width digits and the full-width plus are read like the ASCII ones.
    QTest::newRow("full-width digits") << QString::fromUtf8("＋１ ６５０ ２５３ ００００") << true << "+16502530000";
    // Letters stand for the keys of a phone keypad: FLOWERS becomes 3569377.
    QTest::newRow("vanity letters") << "1-800-FLOWERS" << true << "+18003569377";
    QTest::newRow("too short") << "123" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("words") << "hello" << false << "";
    // Refused here, though formatPhoneNumber() still gives a text for it; see phoneFormats().
    QTest::newRow("invalid area") << "+1 000 000 0000" << false << "";
    QTest::newRow("unknown country") << "+999 123 4567" << false << "";
}

void TestPeltoUtilChecks::phone()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, e164);

    PeltoUtil::PhoneNumber number;
    QCOMPARE(PeltoUtil::isValidPhoneNumber(text, &number), valid);
    // Asking without a place for the parsed number must give the same answer.
    QCOMPARE(PeltoUtil::isValidPhoneNumber(text), valid);
    // The parsed number is looked at only after the check has accepted the text; for refused rows
    // the e164 column is just a filler.
    if (valid)
        QCOMPARE(PeltoUtil::formatPhoneE164(number), e164);
}

void TestPeltoUtilChecks::phoneWithoutRegion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("international") << "+1 650-253-0000" << true;
    QTest::newRow("national") << "(650) 253-0000" << false;
    QTest::newRow("digits only") << "6502530000" << false;
}

// Under the "C" locale there is no region: only numbers with their country
// code are accepted, nothing is guessed.
void TestPeltoUtilChecks::phoneWithoutRegion()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // The region is put back before the first QCOMPARE, because a failing QCOMPARE leaves the
    // function at once and the later tests would then run without a region.
    const QByteArray saved = PeltoUtil::regionCode;
    PeltoUtil::regionCode.clear();
    const bool result = PeltoUtil::isValidPhoneNumber(text);
    const QString formatted = PeltoUtil::formatPhoneNumber(text);
    PeltoUtil::regionCode = saved;
    QCOMPARE(result, valid);
    if (valid)
        QCOMPARE(formatted, QStringLiteral("+1 650-253-0000"));
    else
        QCOMPARE(formatted, QStringLiteral("???"));
}

void TestPeltoUtilChecks::phoneFormats()
{
    QCOMPARE(PeltoUtil::formatPhoneNumber(QStringLiteral("(650) 253-0000")), QStringLiteral("+1 650-253-0000"));
    QCOMPARE(PeltoUtil::formatPhoneNumber(QStringLiteral("not a number")), QStringLiteral("???"));
    QCOMPARE(PeltoUtil::formatPhoneNumber(QString()), QStringLiteral("???"));
    // Parsed but not valid: still formatted.
    QCOMPARE(PeltoUtil::formatPhoneNumber(QStringLiteral("+1 000 000 0000")), QStringLiteral("+1 0000000000"));

    // The check fills in the number, and both formats are then made from that one parsed value.
    PeltoUtil::PhoneNumber number;
    QVERIFY(PeltoUtil::isValidPhoneNumber(QStringLiteral("+44 20 7031 3000"), &number));
    QCOMPARE(PeltoUtil::formatPhoneInternational(number), QStringLiteral("+44 20 7031 3000"));
    QCOMPARE(PeltoUtil::formatPhoneE164(number), QStringLiteral("+442070313000"));
}

// Returns the strings of the array and appends the reference count of each to retainCounts, then
// frees the values and the array. The caller must not use the array afterwards and must pass one
// that is not null.
static QStringList readAndRelease(CFMutableArrayRef array, QList<CFIndex> *retainCounts)
{
    QStringList texts;
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        CFStringRef string = static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, i));
        texts << QString::fromUtf8(CFStringGetCStringPtr(string, kCFStringEncodingUTF8));
        retainCounts->append(CFGetRetainCount(string));
    }
    // A second loop, so that every count is read before anything is released. The array goes last
    // because the loop still fetches the values from it.
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
        CFRelease(CFArrayGetValueAtIndex(array, i));
    CFRelease(array);
    return texts;
}

void TestPeltoUtilChecks::cfStringArrays()
{
    QList<CFIndex> counts;
    // The null text in the middle comes back as an empty one, which QString treats as equal; it
    // must not be dropped or shift the others.
    const QStringList texts = {QStringLiteral("a"), QString(), QString::fromUtf8("Jörg 名前")};
    CFMutableArrayRef array = PeltoUtil::toCFStringArray(texts);
    QVERIFY(array != nullptr);
    QCOMPARE(readAndRelease(array, &counts), texts);
    // One reference each, the caller's: releasing every value frees it.
    QCOMPARE(counts, (QList<CFIndex>{1, 1, 1}));

    // An empty list gives an empty array, not a null one, and the caller still has to release it.
    array = PeltoUtil::toCFStringArray(QStringList());
    QVERIFY(array != nullptr);
    QCOMPARE(CFArrayGetCount(array), CFIndex(0));
    CFRelease(array);

    QList<PeltoUtil::PhoneNumber> numbers;
    for (const char *text : {"(650) 253-0000", "+44 20 7031 3000"}) {
        PeltoUtil::PhoneNumber number;
        QVERIFY(PeltoUtil::isValidPhoneNumber(QString::fromLatin1(text), &number));
        numbers << number;
    }
    // readAndRelease() appends, so the three counts from above have to go first.
    counts.clear();
    // The numbers arrive in E.164 form and in the order of the list, however they were typed:
    // "(650) 253-0000" gains its country code.
    QCOMPARE(readAndRelease(PeltoUtil::phoneNumbersToCFArray(numbers), &counts),
             (QStringList{QStringLiteral("+16502530000"), QStringLiteral("+442070313000")}));
    QCOMPARE(counts, (QList<CFIndex>{1, 1}));
}

// The type is found from the bytes alone, since no file name is passed. PNG and JPEG share one
// value, and both plain text and empty data give -1.
void TestPeltoUtilChecks::attachmentTypes()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);

    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
    }
    QCOMPARE(PeltoUtil::attachmentTypeForData(png), 2);

    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        PeltoUtil::writeJpeg(image, &buffer);
    }
    // FF D8 are the two bytes that open every JPEG, so this shows that writeJpeg() wrote that
    // format whatever the type check says.
    QVERIFY(jpeg.startsWith("\xff\xd8"));
    QCOMPARE(PeltoUtil::attachmentTypeForData(jpeg), 2);

    // The length 24 is given because the text starts with zero bytes and would otherwise end at
    // once. The literal is split after \x18 because the f of "ftyp" is a hex digit and would be
    // read as part of the escape.
    const QByteArray mp4 = QByteArray("\x00\x00\x00\x18" "ftypmp42" "\x00\x00\x00\x00" "mp42isom", 24)
                           + QByteArray(64, '\0');
    QCOMPARE(PeltoUtil::attachmentTypeForData(mp4), 4);

    const QByteArray pdf("%PDF-1.4\n1 0 obj\n<< >>\nendobj\ntrailer\n<< >>\n%%EOF\n");
    QCOMPARE(PeltoUtil::attachmentTypeForData(pdf), 5);

    QCOMPARE(PeltoUtil::attachmentTypeForData(QByteArray("just some plain text\n")), -1);
    QCOMPARE(PeltoUtil::attachmentTypeForData(QByteArray()), -1);
}

void TestPeltoUtilChecks::jpegKeepsWhatTheEyeSees_data()
{
    QTest::addColumn<QColor>("pixel");
    QTest::addColumn<QColor>("seen");
    QTest::newRow("transparent") << QColor(0, 0, 0, 0) << QColor(Qt::white);
    QTest::newRow("transparent with colour under it") << QColor(200, 0, 0, 0) << QColor(Qt::white);
    // Over white, green and blue become 255 * (1 - 128 / 255) = 127, while red stays at 255.
    QTest::newRow("half transparent red") << QColor(255, 0, 0, 128) << QColor(255, 127, 127);
    QTest::newRow("opaque blue") << QColor(0, 0, 255) << QColor(0, 0, 255);
}

// A picture with transparent parts is written over white: the JPEG shows what
// the picture looks like on a page, never the colour under the alpha.
void TestPeltoUtilChecks::jpegKeepsWhatTheEyeSees()
{
    QFETCH(QColor, pixel);
    QFETCH(QColor, seen);
    // This format stores colour and alpha separately, so the 200 of red under a zero alpha is
    // still in the image and would show up if the alpha were just dropped.
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(pixel);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        PeltoUtil::writeJpeg(image, &buffer);
    }
    QImage decoded;
    QVERIFY(decoded.loadFromData(jpeg, "JPG"));
    // The whole picture has one colour, so any pixel would do; the middle one is taken.
    const QColor got = decoded.pixelColor(32, 32);
    // JPEG loses a little of each colour, hence the margin of 6 per channel. The preview below is
    // not encoded and gets only 1 for rounding.
    QVERIFY2(qAbs(got.red() - seen.red()) <= 6 && qAbs(got.green() - seen.green()) <= 6
                 && qAbs(got.blue() - seen.blue()) <= 6,
             qPrintable(got.name()));
    // The picture a sender previews is that one too.
    const QColor previewed = PeltoUtil::onWhite(image).pixelColor(32, 32);
    QVERIFY2(qAbs(previewed.red() - seen.red()) <= 1 && qAbs(previewed.blue() - seen.blue()) <= 1,
             qPrintable(previewed.name()));
}

void TestPeltoUtilChecks::scaledFont()
{
    QFont font = QGuiApplication::font();
    // A fixed base of 10 points makes the results independent of the desktop's font settings.
    font.setPointSizeF(10.0);
    QGuiApplication::setFont(font);
    QCOMPARE(PeltoUtil::scaledFontSize(1.0), 10);
    // 10 * 0.75 = 7.5 becomes 8, and 10 * 1.075 = 10.75 becomes 11 in the next line, so the
    // fraction is not just cut off.
    QCOMPARE(PeltoUtil::scaledFontSize(0.75), 8);
    QCOMPARE(PeltoUtil::scaledFontSize(1.075), 11);
    QCOMPARE(PeltoUtil::scaledFontSize(1.4), 14);

    QFont twelve;
    // The size is set on the font itself, so the 10 points given to the application above play no
    // part here.
    twelve.setPointSize(12);
    QCOMPARE(PeltoUtil::smallerFont(twelve).pointSize(), 7);
}

void TestPeltoUtilChecks::staticTexts()
{
    QCOMPARE(PeltoUtil::idSuffix, QStringLiteral("@pelto"));
    QCOMPARE(PeltoUtil::platformName, QStringLiteral("Linux"));
    QCOMPARE(PeltoUtil::megabyteText, QStringLiteral("MB"));
    QVERIFY(PeltoUtil::aboutText.contains(QChar(0x00A9)));
    QVERIFY(PeltoUtil::aboutText.contains(QLatin1Char('\n')));
    // Compared exactly, order and letter case included; the last entry does have a small h.
    const QStringList expected = {"1 Minute", "5 Minutes", "30 Minutes", "1 Hour",
                                  "2 Hours",  "4 Hours",   "8 Hours",    "24 hours"};
    QCOMPARE(PeltoUtil::autoLogoutChoices, expected);
}

void TestPeltoUtilChecks::endpoints()
{
    const QString base = QStringLiteral("https://127.0.0.1:8443/service/110/src");
    PeltoUtil::baseUrl = base;
    // The full URLs are put together from baseUrl at this call, so the base has to be set before
    // it.
    PeltoUtil::buildEndpointUrls();

    const QStringList paths = {
        "/newMessageCheck.php", "/postMessage.php",   "/getUserInfo.php",       "/getUserInfoSingle.php",
        "/downloadMessage.php", "/doLogin.php",       "/registerUserCheck.php", "/registerUser.php",
        "/getWhitelist.php",    "/setWhitelist.php",  "/setUserProperty.php",   "/getSelfInfo.php",
        "/doSuspend.php",       "/linkExternalID.php", "/getContacts.php",      "/setContacts.php",
        "/ackMessage.php",      "/getXUsers.php",     "/rotateKey.php",         "/setUserSig.php",
        "/doKill.php",          "/doChangePw.php",    "/doKillx.php",           "/getEnv.php"};
    // Checked before the loop: if the counts differ the test ends here, and the loop never reads
    // past the end of endpointPaths.
    QCOMPARE(PeltoUtil::endpointCount, paths.size());
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(QString::fromLatin1(PeltoUtil::endpointPaths[i]), paths.at(i));

    // Must stay in the same order as paths above, as the two are compared index by index. A new
    // endpoint needs an entry in both lists.
    const QList<const QString *> texts = {
        &PeltoUtil::newMessageCheckUrl, &PeltoUtil::postMessageUrl,  &PeltoUtil::getUserInfoUrl,
        &PeltoUtil::getUserInfoSingleUrl, &PeltoUtil::downloadMessageUrl, &PeltoUtil::doLoginUrl,
        &PeltoUtil::registerUserCheckUrl, &PeltoUtil::registerUserUrl, &PeltoUtil::getWhitelistUrl,
        &PeltoUtil::setWhitelistUrl, &PeltoUtil::setUserPropertyUrl, &PeltoUtil::getSelfInfoUrl,
        &PeltoUtil::doSuspendUrl, &PeltoUtil::linkExternalIDUrl, &PeltoUtil::getContactsUrl,
        &PeltoUtil::setContactsUrl, &PeltoUtil::ackMessageUrl, &PeltoUtil::getXUsersUrl,
        &PeltoUtil::rotateKeyUrl, &PeltoUtil::setUserSigUrl, &PeltoUtil::doKillUrl,
        &PeltoUtil::doChangePwUrl, &PeltoUtil::doKillxUrl, &PeltoUtil::getEnvUrl};
    QCOMPARE(texts.size(), paths.size());
    for (int i = 0; i < paths.size(); ++i)
        QCOMPARE(*texts.at(i), base + paths.at(i));
}

// Only the last part of a name is used, so no name can lead out of the data directory:
// "../../etc/passwd" becomes "passwd" inside it. If that last part is empty, "." or "..", there is
// no path at all.
void TestPeltoUtilChecks::dataFilePaths_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");  // empty: the null text

    const QString home = QStringLiteral("/home/u/.local/share/Pelto");
    QTest::newRow("plain") << home << "pdfdoc.pdf" << "pdfdoc.pdf";
    QTest::newRow("message file") << home << "m123.pel" << "m123.pel";
    QTest::newRow("parent path") << home << "../../etc/passwd" << "passwd";
    QTest::newRow("absolute") << home << "/etc/passwd" << "passwd";
    QTest::newRow("subfolder") << home << "sfs/aftemp0" << "aftemp0";
    QTest::newRow("dot-dot") << home << ".." << "";
    QTest::newRow("dot") << home << "." << "";
    QTest::newRow("ends in dot-dot") << home << "a/.." << "";
    QTest::newRow("empty") << home << "" << "";
    QTest::newRow("trailing slash") << home << "dir/" << "";
    // Before the data directory is known no name may resolve to "/name".
    QTest::newRow("no data directory") << QString() << "pdfdoc.pdf" << "";
}

void TestPeltoUtilChecks::dataFilePaths()
{
    QFETCH(QString, directory);
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    const QString saved = dataDirectory;
    dataDirectory = directory;
    const QString path = dataFilePath(name);
    // Put back before the checks, since a failing one leaves the function and would keep the row's
    // directory for later tests.
    dataDirectory = saved;
    // The result must be null, not merely empty, so the fallback cannot be a bare directory path
    // either.
    if (fileName.isEmpty())
        QVERIFY(path.isNull());
    else
        QCOMPARE(path, directory + QLatin1Char('/') + fileName);
}

void TestPeltoUtilChecks::removeDataFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString saved = dataDirectory;
    // From here on the data directory is the temporary one. This has to come before
    // removeDataFiles(), which would otherwise delete the files of the real directory.
    dataDirectory = dir.path();

    // Writes one byte and tells whether both opening and writing worked; the file is closed when f
    // goes out of scope.
    auto touch = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    };
    QVERIFY(touch(dir.filePath("pelto_db.sqlite")));
    QVERIFY(touch(dir.filePath("pelto_db.sqlite.pel")));
    QVERIFY(touch(dir.filePath("abc.pel")));
    QVERIFY(QDir(dir.path()).mkdir("sfs"));
    QVERIFY(touch(dir.filePath("sfs/aftemp0")));

    PeltoUtil::removeDataFiles();
    dataDirectory = saved;

    // The database and the .pel files lying directly in the directory go. The subfolder and the
    // file in it stay, so the removal must not descend into folders.
    QVERIFY(!QFile::exists(dir.filePath("pelto_db.sqlite")));
    QVERIFY(!QFile::exists(dir.filePath("pelto_db.sqlite.pel")));
    QVERIFY(!QFile::exists(dir.filePath("abc.pel")));
    QVERIFY(QFileInfo(dir.filePath("sfs")).isDir());
    QVERIFY(QFile::exists(dir.filePath("sfs/aftemp0")));
}

// QTEST_MAIN rather than the guiless form, because scaledFont() sets and reads the font of a
// QGuiApplication.
QTEST_MAIN(TestPeltoUtilChecks)
#include "tst_peltoutilchecks.moc"
