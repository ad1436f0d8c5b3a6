#ifndef PELTOSCRIPTREGISTRATION_H
#define PELTOSCRIPTREGISTRATION_H

// The registration of "register" (a new account, named files) and
// "reregister" (this device for an existing account): submitted with the
// credentials of "$userid" and "$password", completed by registrationDone.
// False without either, or when the user ID may not name a file. Console
// thread.
bool runScriptRegistration(bool existingAccount);

#endif
