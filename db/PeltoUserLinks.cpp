/*
 * Holds the session's callbacks as static function objects and calls the backup ones only when
 * they are set, so without a session a backup request does nothing instead of calling an empty
 * function.
 */
#include "db/PeltoUserLinks.h"

std::function<void()> PeltoUserLinks::markBackupNeeded;
std::function<void()> PeltoUserLinks::startBackup;
std::function<int()> PeltoUserLinks::privacyListRowId;
std::function<QString()> PeltoUserLinks::sessionUserName;
std::function<void(PeltoCore::PeltoUser *)> PeltoUserLinks::announceToConversations;

void PeltoUserLinks::clear()
{
    markBackupNeeded = nullptr;
    startBackup = nullptr;
    privacyListRowId = nullptr;
    sessionUserName = nullptr;
    announceToConversations = nullptr;
}

void PeltoUserLinks::backupNeeded()
{
    if (markBackupNeeded)
        markBackupNeeded();
}

void PeltoUserLinks::backupNow()
{
    if (startBackup)
        startBackup();
    else
        backupNeeded();
}
