#ifndef ACCOUNTTESTSUPPORT_H
#define ACCOUNTTESTSUPPORT_H

// What the account service tests share: the real loopback server, accounts
// registered through the registration service into data directories of their
// own (a second device of an account gets a second directory), and logins
// through the login service.

#include "ServiceTestSupport.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "db/PeltoDatabase.h"
#include "services/PeltoLoginService.h"
#include "services/PeltoRegistrationService.h"
#include "services/PeltoUserValidatorService.h"
#include "testlib/CannedReplyServer.h"
#include "testlib/PeltoTestServerProcess.h"
#include "testlib/UsersTestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace AccountTest {

using ServiceTest::Completions;

struct Outcome
{
    bool reported = false;
    bool success = false;
    QString errorText;
};

// Every request reports (its reply, or its time-out after a silence); this
// bound only ends a test whose request hangs, and holds on a busy machine.
constexpr int reportBoundMs = 150000;

// Runs the service to its report, reads it, then releases it as a requester
// does. A report that comes only after the wait gave up still releases it,
// so no request outlives the test unreleased.
template <typename Service, typename Read>
bool runToReport(Service *service, Read read)
{
    struct State
    {
        bool reported = false;
        bool abandoned = false;
    };
    auto state = std::make_shared<State>();
    QObject::connect(
        service, &PeltoService::serviceExecuteDone, QCoreApplication::instance(),
        [state](PeltoService *svc) {
            state->reported = true;
            if (state->abandoned)
                PeltoService::release(svc);
        },
        Qt::QueuedConnection);
    PeltoService::submit(service);
    if (!QTest::qWaitFor([&] { return state->reported; }, reportBoundMs)) {
        state->abandoned = true;
        return false;
    }
    read(service);
    PeltoService::release(service);
    return true;
}

template <typename Service>
Outcome run(Service *service)
{
    Outcome outcome;
    runToReport(service, [&](PeltoService *s) {
        outcome.reported = true;
        outcome.success = s->success;
        outcome.errorText = s->errorText;
    });
    return outcome;
}

class LoopbackAccounts
{
public:
    explicit LoopbackAccounts(const QString &workDir)
        : server(std::make_unique<PeltoTestServerProcess>(workDir + QStringLiteral("/server")))
    {
    }

    bool start()
    {
        ServiceTest::startServiceManager();
        if (!server->start())
            return false;
        useServer(server->baseUrl(), server->credential());
        return true;
    }

    static void useServer(const QString &baseUrl, const QString &credential)
    {
        // Request threads of the open session read these meanwhile.
        PeltoUtil::useServer(baseUrl, credential.toUtf8());
    }

    void useMainServer() { useServer(server->baseUrl(), server->credential()); }

    // A fresh data directory holding a newly registered device of userId
    // (a further device of the account when `existing`); it stays selected.
    Outcome registerDevice(const QString &directory, const QString &userId, const QString &password,
                           bool existing = false)
    {
        UsersTest::setUpDataDirectory(directory);
        directories[directory] = dataDirectory;
        return run(new PeltoRegistrationService(userId, password, PeltoUtil::userSidString(),
                                                PeltoUtil::deviceName(), existing));
    }

    // Selects the data directory of a registered device.
    void use(const QString &directory) { dataDirectory = directories.value(directory); }
    QString path(const QString &directory) const { return directories.value(directory); }


    Outcome login(const QString &userId, const QString &password, bool *changedElsewhere = nullptr)
    {
        Outcome outcome;
        runToReport(new PeltoLoginService(userId, password), [&](PeltoLoginService *s) {
            outcome.reported = true;
            outcome.success = s->success;
            outcome.errorText = s->errorText;
            if (changedElsewhere)
                *changedElsewhere = s->passwordChangedElsewhere;
        });
        return outcome;
    }

    static void logout()
    {
        if (PeltoSessionContext::current())
            PeltoSessionContext::closeSession();
    }

    std::unique_ptr<PeltoTestServerProcess> server;

private:
    QMap<QString, QString> directories;
};

// Answers each request with HTTP 200 and a fixed body, once the request
// has arrived whole, then closes the connection; keeps what it received.
class FixedReplyServer : public CannedReplyServer
{
public:
    explicit FixedReplyServer(const QByteArray &body)
        : CannedReplyServer(QStringLiteral(PELTO_SERVER_CERT_DIR), [body] { return body; }, CloseAfterAnswer)
    {
    }
};

// The user found on the server for a user ID, refreshed in the store (the
// suite links the user validation's library).
inline PeltoCore::PeltoUser *validatedUser(const QString &userId)
{
    auto *validator = new PeltoUserValidatorService(userId, 0, PeltoSessionContext::current()->appIdCache);
    serviceLimit(4)->acquire();
    PeltoCore::PeltoUser *found = nullptr;
    runToReport(validator, [&](PeltoUserValidatorService *v) {
        if (v->success && v->users.size() == 1)
            found = v->users.first();
    });
    return found;
}

} // namespace AccountTest

#endif
