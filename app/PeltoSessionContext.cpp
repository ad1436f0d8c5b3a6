#include "app/PeltoSessionContext.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QThread>

#include <atomic>

#include "app/PeltoAccountInfo.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoCoreBridge.h"
#include "app/PeltoPasswordCacheFiles.h"
#include "app/PeltoShredder.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoClockLink.h"
#include "db/PeltoContactMan.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoKeyPair.h"
#include "db/PeltoKeyPairFactory.h"
#include "db/PeltoMessage.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoSessionLinks.h"
#include "db/PeltoStateSyncMan.h"
#include "db/PeltoUser.h"
#include "db/PeltoUserLinks.h"
#include "services/PeltoServiceGlobals.h"

namespace {

std::atomic<PeltoSessionContext *> currentContext{nullptr};
// Taken to read the current pointer and count a Hold, and to clear it.
QMutex holdGuard;
int holdCount = 0; // guarded by holdGuard
// Set by the one close under way: a second thread that closes meanwhile (a
// quit while a refused first login closes its session) waits for it.
std::atomic<bool> closing{false};
// The thread of that close, set while it runs: a close asked for again on it,
// from an event its own wait delivers, must not wait for itself.
std::atomic<Qt::HANDLE> closingThread{nullptr};

constexpr qint32 defaultTtlFallback = 86400;
constexpr qint32 sessionTimeoutFallback = 3600;

// A sealed number of the account, read once into its cache; two threads that
// find it unread both read the same value. None stored (0): the fallback.
qint32 cachedSealedNumber(std::atomic<qint32> &cache, const QByteArray &sealed, qint32 fallback)
{
    qint32 cached = cache;
    if (cached == 0) {
        int st = 1;
        const qint64 value = PeltoSessionContext::decryptNumber(sealed, fallback, &st);
        cached = value == 0 ? fallback : qint32(value);
        cache = cached;
    }
    return cached;
}

bool loggingOutNow()
{
    return loggingOut.load();
}

// CF data of an account value for the saved context; an empty value gives null.
CFDataRef accountData(const QByteArray &bytes)
{
    return cfDataFromByteArray(bytes);
}

} // namespace

// ---- construction ---------------------------------------------------------------------

PeltoSessionContext::PeltoSessionContext(PeltoCore::PeltoAccount *account_, const QString &password,
                                         const QString &sid, PeltoResourceStrings *strings_)
{
    // A second context would share the one core session and database with
    // the current one; it is refused instead of left half made.
    if (currentContext.load()) {
        status = -5;
        return;
    }
    status = openSavedSession(account_, password, databaseKeyText, sid, PeltoUtil::coreLoginParameter());
    if (status != 1)
        return;
    account = account_;
    strings = strings_;
    opened = true;
    // Read once, before any other thread can reach this context, and fixed
    // from then on: every thread reads them without a lock (the requests
    // read the app ID's copy in PeltoSessionManagers).
    int appIdStatus = 1;
    appIdCache = appId(&appIdStatus);
    int nameStatus = 1;
    userNameCache = userName(&nameStatus);
    becomeCurrent();
    makePrivacyMan();
    accountInfo = new PeltoAccountInfo;
    makeContactMan();
    makeSyncManagers();
    installSendRequests();
    shredder = new PeltoShredder(account->afSpeed);
}

void PeltoSessionContext::becomeCurrent()
{
    currentContext.store(this);
    linkStoredObjects();
    PeltoPasswordCacheFiles::setCurrentSession(this);
    PeltoAppClockWorker::setLoggingOutProbe(&loggingOutNow);
}

void PeltoSessionContext::linkStoredObjects()
{
    PeltoSessionLinks::setAccount(account);
    PeltoUserLinks::sessionUserName = [this]() { return userNameCache; };
    PeltoUserLinks::markBackupNeeded = [this]() {
        account->needsBackup = true;
        account->modified = true;
        account->save();
    };
    PeltoCore::PeltoConvo::attachToSession();
}

PeltoSessionContext::~PeltoSessionContext()
{
    // The clock's destructor stops its timer in the clock thread, ends that
    // thread and then deletes the worker (and with the last worker the
    // conversation cleaner).
    delete clock;
    clock = nullptr;
    dropPrivacyAndContactMen();
    delete accountInfo;
    accountInfo = nullptr;
    deleteSyncManagers();
    delete shredder;
    shredder = nullptr;
    if (opened)
        delete account;
    account = nullptr;
}

PeltoSessionContext::Hold::Hold()
{
    QMutexLocker lock(&holdGuard);
    held = currentContext.load();
    if (held)
        ++holdCount;
}

PeltoSessionContext::Hold::~Hold()
{
    if (!held)
        return;
    QMutexLocker lock(&holdGuard);
    --holdCount;
}

// No new Hold finds the context once the pointer is cleared; those taken
// before are waited for (their threads may be posting to this one).
void PeltoSessionContext::retireCurrent(PeltoSessionContext *context)
{
    {
        QMutexLocker lock(&holdGuard);
        currentContext.store(nullptr);
    }
    for (;;) {
        {
            QMutexLocker lock(&holdGuard);
            if (holdCount == 0)
                break;
        }
        QThread::yieldCurrentThread();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    delete context;
}

PeltoSessionContext *PeltoSessionContext::current()
{
    return currentContext.load();
}

bool PeltoSessionContext::isLoggingOut()
{
    return loggingOut.load();
}

// ---- opening ----------------------------------------------------------------------------

int PeltoSessionContext::openSavedSession(PeltoCore::PeltoAccount *account_, const QString &password,
                                          const QString &key, const QString &sid, int number)
{
    if (!account_ || password.isEmpty() || sid.isEmpty())
        return -1;
    const qint64 highest = PeltoCore::PeltoKeyPair::highestIdentifier();
    if (highest > account_->lastAPID) {
        account_->lastAPID = highest;
        account_->modified = true;
        account_->save();
    }
    CFDataRef userNameCF = accountData(account_->userName);
    CFDataRef appIdCF = accountData(account_->appID);
    CFDataRef seedCF = accountData(account_->wsSeed);
    CFDataRef privateCF = accountData(account_->privateKey);
    CFDataRef ePrivateCF = accountData(account_->ePrivateKey);
    CFDataRef signingCF = accountData(account_->userSigningKey);
    CFNumberRef lastCF = cfNumberFromLong(account_->lastAPID);
    PeltoSavedCtx *ctx = nullptr;
    initSavedCtxDisk(&ctx, userNameCF, appIdCF, seedCF, privateCF, ePrivateCF, signingCF, lastCF);
    releaseCFValues({userNameCF, appIdCF, seedCF, privateCF, ePrivateCF, signingCF, lastCF});

    CFNumberRef numberCF = numberFromLong(number);
    CFStringRef sidCF = cfStringFromString(sid);
    CFStringRef passwordCF = cfStringFromString(password);
    CFStringRef keyCF = cfStringFromString(key);
    int32_t st = 0;
    const PeltoSessionHandle handle = initSessionWithSavedCtxAndPasshash(ctx, numberCF, sidCF, passwordCF, keyCF, &st);
    releaseCFValues({numberCF, sidCF, passwordCF, keyCF});
    if (ctx)
        freeSavedCtx(&ctx);
    if (handle && !peltoIsError(st))
        setActiveSessionHandle(handle);
    return st;
}

quint32 PeltoSessionContext::logoutCoreSession()
{
    const quint32 previous = activeSessionHandle();
    if (previous)
        logoutActiveSession(previous);
    setActiveSessionHandle(0);
    return previous;
}

// ---- login --------------------------------------------------------------------------------

QStringList PeltoSessionContext::verifiedMessageIds() const
{
    QStringList ids;
    QSqlQuery query = execQuery(QStringLiteral(
        "SELECT msgID FROM Pelto_Message WHERE (convo NOT NULL AND class=1) AND verifiedSender=1"));
    while (query.next())
        ids.append(query.value(0).toString());
    query.finish();
    return ids;
}

QString PeltoSessionContext::loginRequest(const QString &pushId, bool relogin)
{
    // A refused request is not remembered past the next one: a re-login
    // builds its request afresh.
    if (!opened)
        return QString();
    int st = 1;
    const QString text = loginRequestString(&st, pushId, relogin, verifiedMessageIds());
    status = st;
    return st == 1 ? text : QString();
}

PeltoLoginResult *PeltoSessionContext::processLoginResponse(const QByteArray &reply)
{
    if (!opened)
        return nullptr;
    PeltoLoginResult *result = parseLoginReply(reply);
    if (result && result->serverCode == 0) {
        startSession(result->serverTime, false);
        // Messages opened or deleted on another device of the user.
        deleteListedMessages(result->deleteMessageIds);
        if (PeltoCore::PeltoKeyPairFactory *factory = PeltoCore::PeltoKeyPairFactory::instance()) {
            factory->checkLocalKeys();
            factory->checkServerKeyCount(result->serverKeyCount);
        }
        privacyAndBackupAtLogin(*result);
    }
    return result;
}

void PeltoSessionContext::deleteListedMessages(const QStringList &msgIds)
{
    PeltoCore::PeltoStateSyncMan::deleteMessages(msgIds);
}

void PeltoSessionContext::startSession(qint64 serverTime, bool keepClock)
{
    if (!opened)
        return;
    if (!clock) {
        clock = new PeltoAppClock(serverTime, 1, 1000);
        // Deleted by the closing thread; the login request's thread ends first.
        if (QCoreApplication::instance())
            clock->moveToThread(QCoreApplication::instance()->thread());
        PeltoClockLink::setClock(clock->worker);
    } else if (!keepClock) {
        QMetaObject::invokeMethod(clock->worker, "setcurrenttime", Qt::QueuedConnection, Q_ARG(qint64, serverTime));
    }
    if (!PeltoCore::PeltoKeyPairFactory::instance()) {
        auto *factory = new PeltoCore::PeltoKeyPairFactory;
        Q_UNUSED(factory); // held as the process-wide instance until the close
    }
    PeltoCore::PeltoMessage::purgeExpiredMessages();
    PeltoCore::PeltoKeyPair::deleteExpired();
    PeltoCore::PeltoKeyPair::pruneFallbackKeys();
    PeltoCore::PeltoKeyPair::scheduleExpiry();
    paused = false;
    QMetaObject::invokeMethod(clock->worker, "starttimer", Qt::QueuedConnection);
    if (account->afEnable && shredder)
        shredder->start();
}

void PeltoSessionContext::pauseSession()
{
    if (!opened)
        return;
    if (account->needsBackup && contactMan)
        contactMan->sendBackup();
    if (clock) {
        pausedAt = qint32(clock->worker->currentTime.load());
        QMetaObject::invokeMethod(clock->worker, "stoptimer", Qt::QueuedConnection);
    } else {
        pausedAt = -1;
    }
    if (account->afEnable && shredder)
        shredder->stop(false);
    paused = true;
    userCache.takeAllAndDispose();
}

// ---- close --------------------------------------------------------------------------------

int PeltoSessionContext::closeSession()
{
    if (!currentContext.load())
        return 0;
    bool idle = false;
    if (!closing.compare_exchange_strong(idle, true)) {
        // Called from inside this thread's own close (a logout or a refused
        // login handled while it waits): that close finishes the work.
        if (closingThread.load() == QThread::currentThreadId())
            return 0;
        // Events still run here: the other close may wait for requests
        // whose completions this thread delivers.
        while (closing.load()) {
            QThread::yieldCurrentThread();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return 0;
    }
    // Only a close clears the current pointer: it stays as read now.
    PeltoSessionContext *context = currentContext.load();
    if (!context) {
        closing = false;
        return 0;
    }
    closingThread = QThread::currentThreadId();
    context->flushBackupAndStopFinder();
    loggingOut = true;
    waitForAccountServices();
    context->waitForFriendFinder();
    context->stopSyncManagers();
    delete PeltoCore::PeltoKeyPairFactory::instance();
    removeSendRequests();
    if (context->shredder)
        context->shredder->stop(false);
    if (context->clock) {
        // Stopped before anything goes away, so no tick starts a cleanup;
        // the clock thread itself ends with the clock.
        QMetaObject::invokeMethod(context->clock->worker, "stoptimer", Qt::BlockingQueuedConnection);
        PeltoClockLink::setClock(nullptr);
    }
    // Unplugs the cleaner and waits, under the cleanup lock, for a cleanup
    // in progress before the conversations (and their messages, whose decoded
    // content is wiped) are deleted.
    PeltoCore::PeltoConvo::detachFromSession();
    userCache.takeAllAndDispose();
    closeDatabase();

    PeltoPasswordCacheFiles::setCurrentSession(nullptr);
    PeltoUserLinks::clear();
    PeltoSessionLinks::clear();
    retireCurrent(context);
    // Logged out, not merely dropped: the core then wipes the session's keys
    // and every decode context it still holds.
    logoutCoreSession();
    loggingOut = false;
    closingThread = nullptr;
    closing = false;
    return 1;
}

void PeltoSessionContext::closeSessionAndDropDatabase()
{
    // Asked from inside this thread's own close: that close closes the
    // database when its requests are done, not before.
    if (closingThread.load() == QThread::currentThreadId())
        return;
    closeSession();
    dropDatabase();
}

// ---- settings sealed with the session ---------------------------------------------------

qint32 PeltoSessionContext::defaultTtl()
{
    if (!opened)
        return -1;
    return cachedSealedNumber(defaultTtlCache, account->defaultTTL, defaultTtlFallback);
}

int PeltoSessionContext::setDefaultTtl(qint32 seconds)
{
    if (!opened)
        return -1;
    int st = 1;
    const QByteArray sealed = encryptNumber(seconds, &st);
    if (st != 1)
        return st;
    account->defaultTTL = sealed;
    account->modified = true;
    account->save();
    defaultTtlCache = seconds;
    return st;
}

qint32 PeltoSessionContext::sessionTimeout()
{
    if (!opened)
        return -1;
    return cachedSealedNumber(sessionTimeoutSeconds, account->sessionTimeout, sessionTimeoutFallback);
}

int PeltoSessionContext::setSessionTimeout(qint32 seconds)
{
    if (!opened)
        return -1;
    return PeltoPasswordCacheFiles::setSessionTimeout(*this, seconds);
}

int PeltoSessionContext::savePasswordCache(const QString &password)
{
    if (!opened)
        return -1;
    return PeltoPasswordCacheFiles::save(*this, password);
}

QString PeltoSessionContext::thisDeviceText()
{
    if (!accountInfo)
        return QString();
    return accountInfo->thisDeviceText(appIdCache);
}

qint32 PeltoSessionContext::sessionTimeoutCache() const
{
    return sessionTimeoutSeconds;
}

void PeltoSessionContext::setSessionTimeoutCache(qint32 seconds)
{
    sessionTimeoutSeconds = seconds;
}

QByteArray PeltoSessionContext::sealedSessionTimeout() const
{
    return account ? account->sessionTimeout : QByteArray();
}

void PeltoSessionContext::storeSealedSessionTimeout(const QByteArray &sealed)
{
    if (!account)
        return;
    account->sessionTimeout = sealed;
    account->modified = true;
    account->save();
}
