/*
 * Hands a new contacts-from-backup service to submitAndWait(), with fetchbackupDone as the
 * completion handler, and returns what that call reports. The command takes no arguments and
 * ignores the previous result.
 */
#include "script/PeltoFetchBackup.h"

#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoContactsFromBackupService.h"

PeltoFetchBackup::PeltoFetchBackup()
    : PeltoScriptCommand(QStringLiteral("fetchbackup"), 0, 0, QString())
{
}

QString PeltoFetchBackup::help()
{
    return QStringLiteral("get user backup from server");
}

bool PeltoFetchBackup::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    return submitAndWait(new PeltoContactsFromBackupService, &PeltoCommandLine::fetchbackupDone);
}
