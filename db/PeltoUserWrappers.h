#ifndef PELTOUSERWRAPPERS_H
#define PELTOUSERWRAPPERS_H

// Core wrappers that take or make users and devices. Each converts its values,
// calls the core with the active session handle, releases what it made and
// reports the core status through the out-word.
//
// Threads: any; they keep no state. A device's keys are read as one copy.

#include <QList>
#include <QString>

#include "app/PeltoCoreBridge.h"

namespace PeltoCore {
class PeltoApp;
class PeltoUser;
}

// A new app storage record for the device (the caller frees it), or null for
// no device. The context is the core's active context or the owner value of a
// user record.
PeltoAppStorage *coreAppStorage(PeltoCore::PeltoApp *app, PeltoActiveContext *context);

// The group ID of a conversation with these users; -2 and an empty text for
// an empty list or a user that cannot be handed to the core.
QString generateVGroupId(const QList<PeltoCore::PeltoUser *> &users, int *status);

// The core's secure alias of a plain user ID.
QString secureAlias(int *status, const QString &plainUserId);

// A user made by the core for a plain user ID, imported and cached; null on
// error.
PeltoCore::PeltoUser *createUserWithUsername(const QString &plainUserId, int *status);

// The logged-in user's name as the core holds it.
QString sessionUserNameFromCore(int *status);

// Puts a new array of app storage records into a user record, freeing the
// records it held before.
void replaceStorageApps(PeltoUserStorage *record, CFMutableArrayRef apps);

#endif
