#ifndef PELTOLOGINSERVICE_H
#define PELTOLOGINSERVICE_H

#include "db/peltoDBEvent.h"
#include "services/PeltoService.h"

#include <QNetworkReply>

class PeltoSessionContext;

// Logs the user in. A first login opens the local database with the key from
// the password, checks the one account row, builds the session context and
// posts "/doLogin.php"; a re-login posts again for the open session. The
// reply, handed to the session context, starts the session. When the server
// cannot be reached on the same boot as the last login, the session starts
// locally, its clock the server's time at the boot's start that the last
// online login stored, plus the boot's tick count. The same boot is the same
// boot identity (systemBootId): a system that tells none never starts without
// the server, and logs why. An account not logged in online since the
// identity was kept is judged, until then, by the boot time it stored
// (within sameBootSlackSeconds), its session on the machine's clock.
// Type 7: one login or terminate alive at a time.
//
// Threads: constructed in the requester's thread, which blocks for the type's
// permit; everything else, the database opening and the session context's
// first use included, runs in the service's own thread. dbDownloadStarted is
// emitted from there; requesters connect it queued.
class PeltoLoginService : public PeltoService, public peltoDBEvent
{
    Q_OBJECT
public:
    PeltoLoginService(const QString &userId, const QString &password);
    // The re-login of the open session: no user ID or password.
    static PeltoLoginService *PeltoLoginServiceForRelogin();
    ~PeltoLoginService() override;

    void serviceExecute(PeltoService *svc) override;

    // Results for the requester, written before serviceExecuted.
    bool relogin = false;
    bool sameBoot = false;
    QString userId;
    QString password;
    bool upgradeAvailable = false;
    bool upgradeRequired = false;
    QString noticeText;
    bool passwordChangedElsewhere = false;
    // Refused for the computer's clock (a time refusal that could not be
    // mended, or a certificate refused for its dates): the password was not
    // judged, and errorText names the clock.
    bool clockRefused = false;
    // The boot's start on the machine's clock (systemBootTime) when the
    // service was made: only an account from before the boot identity is
    // judged by it.
    qint64 currentBootTime = 0;
    // Seconds by which that stored boot time may differ and still count as
    // the same boot: it comes from two clocks read in whole seconds.
    static constexpr qint64 sameBootSlackSeconds = 2;
    // The boot identity (systemBootId) when the service was made: the same
    // boot is the same identity, whatever the clock did meanwhile.
    QString currentBootId;

signals:
    void dbDownloadStarted(bool value) override;

private slots:
    void loginResponse(QNetworkReply *reply, QByteArray replyBytes);
    void loginError(QNetworkReply *reply, QByteArray replyBytes);

private:
    explicit PeltoLoginService(bool forRelogin);
    void finish();
    void fail(const QString &text);
    void failWithContextStatus(PeltoSessionContext *context);
    // A failed first login: nothing of the session it opened stays behind.
    void abandonFirstLogin();
    bool openSession();
    void disconnectPair();

    // This request opened the database and built the session context.
    bool openedSession = false;
};

#endif
