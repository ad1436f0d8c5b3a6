/*
 * Turns the word "black" or "white" into a mode number, submits the change and waits for its
 * outcome.
 */
#include "script/PeltoSetPrivacyMode.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoChangePrivacyModeService.h"

PeltoSetPrivacyMode::PeltoSetPrivacyMode()
    : PeltoScriptCommand(QStringLiteral("privmode"), 0, 1, QStringLiteral("s"))
{
}

QString PeltoSetPrivacyMode::help()
{
    return QStringLiteral("{black|white} - set the privacy list mode");
}

bool PeltoSetPrivacyMode::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    const QString mode = words.at(1);
    // The match is exact and case-sensitive. Without it, any other word would be sent as 0, the
    // number for "black".
    if (mode != QLatin1String("black") && mode != QLatin1String("white"))
        return false;
    return submitAndWait(new PeltoChangePrivacyModeService(mode == QLatin1String("white") ? 1 : 0),
                         &PeltoCommandLine::privacyChgDone);
}
