/*
 * Keeps a password across runs as two core-sealed files, with one marker value in the account's
 * session timeout standing for files that should exist. Saving goes from the core's blocks to the
 * files and then to the marker; reading goes from the files back through the core and deletes them
 * when that yields no password. Changing the timeout and removing the files call each other, so
 * leaving the marker drops the files and dropping the files leaves the marker. Removal without a
 * session argument relies on the registered session pointer.
 */
#include "app/PeltoPasswordCacheFiles.h"

#include "app/PeltoCoreBridge.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoPasswordCacheSession.h"
#include "app/PeltoUtil.h"

#include <QFile>

#include <atomic>

const char *const PeltoPasswordCacheFiles::secondBlockFile = "pcc.pel";
const char *const PeltoPasswordCacheFiles::firstBlockFile = "pcd.pel";

namespace {

// Not owned. The session context registers itself on becoming current, and closeSession clears the
// pointer before it deletes the context.
std::atomic<PeltoPasswordCacheSession *> current{nullptr};

// Writes the whole file, readable by this user only. False when it cannot be
// opened; later write errors surface as a cache the core refuses on reading.
bool writeCacheFile(const char *name, const QByteArray &bytes)
{
    const QString path = dataFilePath(QLatin1String(name));
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Narrowed before the first byte is written, not after.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(bytes);
    file.close();
    return true;
}

bool readCacheFile(const char *name, QByteArray *bytes)
{
    const QString path = dataFilePath(QLatin1String(name));
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    file.close();
    return true;
}

}  // namespace

void PeltoPasswordCacheFiles::setCurrentSession(PeltoPasswordCacheSession *session)
{
    current = session;
}

PeltoPasswordCacheSession *PeltoPasswordCacheFiles::currentSession()
{
    return current;
}

bool PeltoPasswordCacheFiles::createCache(const QString &password, int *status, QByteArray *first,
                                          QByteArray *second)
{
    CFStringRef pw = cfStringFromString(password);
    int32_t st = 0;
    PeltoPasswordCache *cache = activeSessionCreatePasswordCache(activeSessionHandle(), pw, &st);
    releaseCFValues({pw});
    // A record without status is not a cache either.
    if (!cache && st == 1)
        st = -1;
    *status = st;
    // A record that comes with an error status is freed here unread, and the output blocks stay as
    // the caller passed them.
    if (peltoIsError(st) || !cache) {
        freePasswordCache(&cache);
        return false;
    }
    *first = byteArrayFromCFData(cache->first, false);
    *second = byteArrayFromCFData(cache->second, false);
    freePasswordCache(&cache);
    return true;
}

// The second block comes first here, the reverse of createCache's outputs. Both are byte arrays,
// so swapped arguments would still compile.
QString PeltoPasswordCacheFiles::passwordFromCache(const QString &sidText, const QByteArray &pcc,
                                                   const QByteArray &pcd, int *status)
{
    CFDataRef a = cfDataFromByteArray(pcc);
    CFDataRef b = cfDataFromByteArray(pcd);
    CFStringRef sid = cfStringFromString(sidText);
    int32_t st = 0;
    CFStringRef out = activeSessionGetPasswordWithCache(activeSessionHandle(), a, b, sid, &st);
    releaseCFValues({a, b, sid});
    *status = st;
    return stringFromCFString(out, true);
}

// Must run before the cached timeout is compared with savedMarker: an unread 0 would look like an
// account without a saved password.
bool PeltoPasswordCacheFiles::fillTimeoutCache(PeltoPasswordCacheSession &session)
{
    if (session.sessionTimeoutCache() != 0)
        return true;
    int status = 1;
    const qint64 seconds = PeltoUtil::decryptNumber(session.sealedSessionTimeout(), defaultSessionTimeout, &status);
    session.setSessionTimeoutCache(qint32(seconds));
    return status == 1;
}

int PeltoPasswordCacheFiles::save(PeltoPasswordCacheSession &session, const QString &password)
{
    int status = 1;
    QByteArray first, second;
    createCache(password, &status, &first, &second);
    if (status != 1)
        return status;
    const bool secondWritten = writeCacheFile(secondBlockFile, second);
    if (!writeCacheFile(firstBlockFile, first))
        return status;
    if (secondWritten) {
        fillTimeoutCache(session);
        // Reuses status, so from here the caller gets the result of this sealing instead of
        // createCache's.
        const QByteArray sealed = PeltoUtil::encryptNumber(savedMarker, &status);
        if (status == 1) {
            session.storeSealedSessionTimeout(sealed);
            session.setSessionTimeoutCache(savedMarker);
        }
    }
    return status;
}

QString PeltoPasswordCacheFiles::read()
{
    QByteArray pcc, pcd;
    // A missing file ends the read without deleting the other one.
    if (!readCacheFile(secondBlockFile, &pcc) || !readCacheFile(firstBlockFile, &pcd))
        return QString();
    int status = 0;
    const QString password = passwordFromCache(PeltoUtil::userSidString(), pcc, pcd, &status);
    if (status != 1 || password.isEmpty()) {
        remove();
        // Nothing the core refused is handed on.
        return status == 1 ? password : QString();
    }
    return password;
}

void PeltoPasswordCacheFiles::remove()
{
    // With no current session only the files go; the account's marker is not touched.
    removeFiles(current);
}

void PeltoPasswordCacheFiles::removeFiles(PeltoPasswordCacheSession *session)
{
    // With the marker cached, setSessionTimeout stores 3600 and calls back here; the cache then
    // holds 3600, so the inner call skips this branch and the recursion ends. The files are
    // deleted below even if the sealing fails.
    if (session && fillTimeoutCache(*session) && session->sessionTimeoutCache() == savedMarker)
        setSessionTimeout(*session, defaultSessionTimeout);
    removeDataFile(QLatin1String(firstBlockFile));
    removeDataFile(QLatin1String(secondBlockFile));
}

int PeltoPasswordCacheFiles::setSessionTimeout(PeltoPasswordCacheSession &session, qint32 seconds)
{
    const bool read = fillTimeoutCache(session);
    // Decided before the cache is overwritten below. With -1000000 cached, a new value of 900 is
    // leaving; -1000000 again is not.
    const bool leaving = read && seconds != savedMarker && session.sessionTimeoutCache() == savedMarker;
    int status = 1;
    const QByteArray sealed = PeltoUtil::encryptNumber(seconds, &status);
    if (status == 1) {
        session.storeSealedSessionTimeout(sealed);
        session.setSessionTimeoutCache(seconds);
        // The marker is gone now, so this only deletes the files.
        if (leaving)
            removeFiles(&session);
    }
    return status;
}

QString readPasswordCache()
{
    return PeltoPasswordCacheFiles::read();
}

void removePasswordCache()
{
    PeltoPasswordCacheFiles::remove();
}
