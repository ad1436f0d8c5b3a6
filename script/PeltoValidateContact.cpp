/*
 * Validates a user chosen by index from the console's local contacts. The index is checked first,
 * then the contact's ID and name are copied into a record for a validator service, whose result
 * comes back through validateContactDone.
 */
#include "script/PeltoValidateContact.h"

#include "db/PeltoContactMan.h"
#include "db/PeltoUser.h"
#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoContactValidatorService.h"

PeltoValidateContact::PeltoValidateContact()
    : PeltoScriptCommand(QStringLiteral("valcontact"), 0, 1, QStringLiteral("i"))
{
}

QString PeltoValidateContact::help()
{
    return QStringLiteral("validate the ith user in the contacts list");
}

bool PeltoValidateContact::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    const int n = words.at(1).toInt();
    const QList<PeltoCore::PeltoUser *> contacts = scriptConsoleState.localContacts;
    // Indexes start at 0: with 3 contacts, 0 to 2 are accepted, while -1 and 3 fail before at() is
    // reached.
    if (n < 0 || n >= contacts.size())
        return false;
    PeltoCore::PeltoContactIds contact;
    contact.id = contacts.at(n)->userId();
    contact.name = contacts.at(n)->displayName();
    return submitAndWait(new PeltoContactValidatorService(contact), &PeltoCommandLine::validateContactDone);
}
