#ifndef PELTOPASSWORDCACHESESSION_H
#define PELTOPASSWORDCACHESESSION_H

#include <QByteArray>
#include <QtGlobal>

// What the saved-password cache needs of the logged-in session context to
// keep the account's saved-password marker in step with the cache files: the
// cached session timeout and the account's sealed "sessionTimeout". The
// cache's own core calls report their status to their caller only: a cache
// that is not made (no password to keep) leaves the session as it was. The session context implements it and
// registers itself with PeltoPasswordCacheFiles::setCurrentSession while it is
// the current context.
//
// Used from the GUI thread only.
class PeltoPasswordCacheSession
{
public:
    virtual ~PeltoPasswordCacheSession() = default;

    // Seconds; 0 = not read yet; -1000000 = a password is saved.
    virtual qint32 sessionTimeoutCache() const = 0;
    virtual void setSessionTimeoutCache(qint32 seconds) = 0;
    // The account's "sessionTimeout" as sealed by the session.
    virtual QByteArray sealedSessionTimeout() const = 0;
    // Stores the sealed value in the account, marks it modified and saves it.
    virtual void storeSealedSessionTimeout(const QByteArray &sealed) = 0;
};

#endif
