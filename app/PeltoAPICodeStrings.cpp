/*
 * Maps the server's result codes to user texts, with a special answer for requests refused because
 * of the clock. noteClockRefusal leaves a note in thread-local storage, and text() turns code 9
 * into the clock text while that note stands. Note, query and clearing must therefore happen in
 * the same thread, and the note has to be cleared before the next request or it would colour an
 * unrelated code 9.
 */
#include "app/PeltoAPICodeStrings.h"

#include <QCoreApplication>

namespace {

// The thread's last uncorrected time refusal.
struct ClockRefusal {
    bool noted = false;
    bool known = false;
    // In seconds, negative when the machine is behind; without meaning while known is false.
    qint64 machineAhead = 0;
};
// One copy per thread, so requests running at the same time do not see each other's refusal and no
// lock is needed.
thread_local ClockRefusal clockRefusal;

// An amount of time in the largest unit that keeps it readable, rounded.
QString amountText(qint64 seconds)
{
    // Picks the singular or plural text. The literals reach translate() through variables, where
    // the translation tools cannot find them, so each one is marked with QT_TRANSLATE_NOOP at the
    // call.
    const auto unit = [](qint64 n, const char *one, const char *many) {
        return n == 1 ? QCoreApplication::translate("PeltoAPICodeStrings", one)
                      : QCoreApplication::translate("PeltoAPICodeStrings", many).arg(n);
    };
    // Expects zero or more. Adding half a unit before dividing rounds to the nearest: 89 stays "89
    // seconds", 90 gives (90 + 30) / 60 = "2 minutes", 5400 gives (5400 + 1800) / 3600 = "2 hours"
    // and 172800 gives (172800 + 43200) / 86400 = "2 days".
    if (seconds < 90)
        return unit(seconds, QT_TRANSLATE_NOOP("PeltoAPICodeStrings", "1 second"),
                    QT_TRANSLATE_NOOP("PeltoAPICodeStrings", "%1 seconds"));
    if (seconds < 90 * 60)
        return unit((seconds + 30) / 60, QT_TRANSLATE_NOOP("PeltoAPICodeStrings", "1 minute"),
                    QT_TRANSLATE_NOOP("PeltoAPICodeStrings", "%1 minutes"));
    if (seconds < 48 * 3600)
        return unit((seconds + 1800) / 3600, QT_TRANSLATE_NOOP("PeltoAPICodeStrings", "1 hour"),
                    QT_TRANSLATE_NOOP("PeltoAPICodeStrings", "%1 hours"));
    return unit((seconds + 43200) / 86400, QT_TRANSLATE_NOOP("PeltoAPICodeStrings", "1 day"),
                QT_TRANSLATE_NOOP("PeltoAPICodeStrings", "%1 days"));
}

} // namespace

PeltoAPICodeStrings::PeltoAPICodeStrings(const QString &supportEmail)
    : QObject(nullptr)
{
    // Here and in the table %1 stays as a placeholder; text() hands it out unfilled.
    unknownText = tr("An unknown error has occurred while %1. \nIf you continue to see this message please contact Pelto support.");
    codeTexts.insert(-2, tr("Pelto status unknown."));
    codeTexts.insert(-1, tr("Pelto status is blob."));
    codeTexts.insert(0, tr("Pelto status OK."));
    codeTexts.insert(1, tr("Unexpected Pelto database error."));
    codeTexts.insert(2, tr("%1 is not a valid peltoID."));
    // The address is joined on after translation, so it is no part of the text that translators
    // see.
    codeTexts.insert(3, tr("Your Pelto ID has been suspended. If you feel this is in error please contact us by email at ") + supportEmail);
    codeTexts.insert(4, tr("Your account is currently suspended. \nIf you feel this is in error, please contact ") + supportEmail);
    codeTexts.insert(5, tr("Device not in the account"));
    codeTexts.insert(6, tr("The username you selected is already in use."));
    codeTexts.insert(7, tr("App already exists"));
    codeTexts.insert(8, tr("Device ID change detected."));
    codeTexts.insert(9, tr("Validation Error"));
    codeTexts.insert(10, tr("Your current privacy settings do not allow you to message %1."));
    codeTexts.insert(11, tr("%1 is not currently accepting messages from you."));
    codeTexts.insert(12, tr("The username you entered does not currently have Sync mode enabled. \nPlease enable it from the Account screen on an existing device."));
    codeTexts.insert(13, tr("Either the username or password you entered was invalid."));
    codeTexts.insert(14, tr("A maximum amount of attempts has been reached while trying to Sync this Pelto ID within the last 24 hours.  Please try again after waiting 24 hours.  If you believe this is an error, please contact Pelto support."));
    codeTexts.insert(15, tr("You have previously logged in to Pelto using an Android device \nwith the tag %1. \nTap \"Continue\" to suspend your old app and continue or tap \"Cancel\"  \nto go back and change the tag you have selected."));
    codeTexts.insert(16, tr("Empty user list."));
    codeTexts.insert(17, tr("AES Decryption Error."));
    codeTexts.insert(18, tr("SIEM Rate Limit."));
    codeTexts.insert(19, tr("Device banned"));
    codeTexts.insert(20, tr("Cache OK"));
    codeTexts.insert(21, tr("Pelto has detected that your privacy list is out of date \nand is currently being updated. Please retry when the update has completed."));
    codeTexts.insert(22, tr("You can't perform a search for your own username."));
    codeTexts.insert(23, tr("ECC max keys."));
    codeTexts.insert(24, tr("%1 is currently not an active user."));
    codeTexts.insert(-33, tr("Automatic verification of %1 key has failed. If this error persists, please contact ") + supportEmail);
    codeTexts.insert(-34, tr("No verified apps found for %1"));
}

QString PeltoAPICodeStrings::text(int code) const
{
    // Code 9 also stands for an ordinary validation error, so the note decides which of the two
    // texts fits.
    if (code == 9 && clockRefusal.noted)
        return clockText(clockRefusal.known, clockRefusal.machineAhead);
    // value() returns the fallback without inserting it, so a lookup of an unlisted code such as
    // 25 leaves the shared table unchanged.
    return codeTexts.value(code, unknownText);
}

void PeltoAPICodeStrings::noteClockRefusal(bool known, qint64 machineAheadSeconds)
{
    clockRefusal.noted = true;
    clockRefusal.known = known;
    clockRefusal.machineAhead = machineAheadSeconds;
}

void PeltoAPICodeStrings::clearClockRefusal()
{
    // Assigning a fresh record resets all three fields together, leaving no old amount behind.
    clockRefusal = ClockRefusal();
}

bool PeltoAPICodeStrings::clockRefusalNoted()
{
    return clockRefusal.noted;
}

// Translates at each call, unlike the table, whose texts are fixed when it is built.
QString PeltoAPICodeStrings::clockText(bool known, qint64 machineAheadSeconds)
{
    if (!known)
        return QCoreApplication::translate("PeltoAPICodeStrings",
                                           "Your computer's clock is more than 5 minutes off the server's. "
                                           "Set it right and try again.");
    // Zero counts as ahead. The sign selects the sentence and is then removed, as amountText takes
    // no negative amount: 360 gives "6 minutes ahead", -360 gives "6 minutes behind".
    if (machineAheadSeconds >= 0)
        return QCoreApplication::translate("PeltoAPICodeStrings",
                                           "Your computer's clock is %1 ahead of the server's. "
                                           "Set it right and try again.")
            .arg(amountText(machineAheadSeconds));
    return QCoreApplication::translate("PeltoAPICodeStrings",
                                       "Your computer's clock is %1 behind the server's. "
                                       "Set it right and try again.")
        .arg(amountText(-machineAheadSeconds));
}
