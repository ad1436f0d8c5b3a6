#ifndef PELTOPASSWORDCACHEFILES_H
#define PELTOPASSWORDCACHEFILES_H

#include <QByteArray>
#include <QString>

class PeltoPasswordCacheSession;

// The saved password: the core seals the password into two opaque blocks,
// kept in "pcc.pel" (the second block) and "pcd.pel" (the first) in the data
// directory, readable by this user only. Only the core can open them, and
// only with the same user identity text (PeltoUtil::userSidString) on this
// machine; a cache that the core refuses is deleted, never trusted. The
// account's sealed "sessionTimeout" holds savedMarker while the files are
// meant to exist.
//
// Never instantiated. Every operation runs in the GUI thread.
class PeltoPasswordCacheFiles
{
public:
    static const qint32 savedMarker = -1000000;
    static const qint32 defaultSessionTimeout = 3600;
    static const char *const secondBlockFile;  // "pcc.pel"
    static const char *const firstBlockFile;   // "pcd.pel"

    // The session context that removePasswordCache consults; null while
    // logged out. The session context sets itself when it becomes current and
    // clears it when it closes.
    static void setCurrentSession(PeltoPasswordCacheSession *session);
    static PeltoPasswordCacheSession *currentSession();

    // Has the core seal the password (under the open session) and writes both
    // files; sets the marker once both are written. Returns the status of
    // its core calls (1 when the cache was made), which is the caller's
    // alone: the session's own status is not touched.
    static int save(PeltoPasswordCacheSession &session, const QString &password);
    // The saved password, or the null text when a file is missing. Needs no
    // session. A cache the core refuses, or an empty password, deletes both
    // files and gives the null (or empty) text.
    static QString read();
    // Deletes both files; with a current session whose marker says saved,
    // first sets the session timeout back to the default.
    static void remove();
    // Stores seconds as the account's session timeout; leaving the saved
    // marker deletes the files. Returns the status of the sealing.
    static int setSessionTimeout(PeltoPasswordCacheSession &session, qint32 seconds);

    // The core calls under the session: the two blocks of a new cache, and the
    // password from the files' contents (pcc first, pcd second).
    static bool createCache(const QString &password, int *status, QByteArray *first, QByteArray *second);
    static QString passwordFromCache(const QString &sidText, const QByteArray &pcc, const QByteArray &pcd,
                                     int *status);

private:
    PeltoPasswordCacheFiles() = delete;
    static void removeFiles(PeltoPasswordCacheSession *session);
    // Reads the sealed time-out into the session's cache when it is not read
    // yet; false when the core could not open it (the default is cached).
    static bool fillTimeoutCache(PeltoPasswordCacheSession &session);
};

// The names the main window calls.
QString readPasswordCache();
void removePasswordCache();

#endif
