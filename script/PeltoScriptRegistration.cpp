/*
 * Turns the script's credential variables into a registration request and returns the result of
 * waiting for it, giving up before a request exists when a precondition fails.
 */
#include "script/PeltoScriptRegistration.h"

#include "app/PeltoUtil.h"
#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "services/PeltoRegistrationService.h"

bool runScriptRegistration(bool existingAccount)
{
    const QString userId = scriptUserId();
    const QString password = scriptPassword();
    if (userId.isEmpty() || password.isEmpty())
        return false;
    // Only a new account picks the database file by user ID.
    if (!existingAccount && !useUserFiles(userId))
        return false;
    // No delete follows, because submitAndWait takes the service over.
    auto *registration = new PeltoRegistrationService(userId, password, PeltoUtil::userSidString(),
                                                      PeltoUtil::deviceName(), existingAccount);
    return submitAndWait(registration, &PeltoCommandLine::registrationDone);
}
