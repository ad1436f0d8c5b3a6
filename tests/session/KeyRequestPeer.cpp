// pelto-test-keypeer USERID PASSWORD TARGET: a second account for the window
// suites, as a program of its own (the core holds one session per process).
// Registers USERID in its own data directory against the server of its
// deployment configuration, logs in, sends TARGET a key verification request as the
// friends page does, and prints what its core computes for TARGET:
//   sent 1
//   short <TARGET's short identity>
//   long <TARGET's long identity>
// Exit status 0 only when the request went out.

#include "app/PeltoGlobals.h"
#include "app/PeltoMessageClass.h"
#include "app/PeltoResourceStrings.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoStartup.h"
#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoUser.h"
#include "services/PeltoConvofindService.h"
#include "services/PeltoLoginService.h"
#include "services/PeltoMsgsendService.h"
#include "services/PeltoRegistrationService.h"
#include "services/PeltoService.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoServiceManager.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

namespace {

// Runs the request to its end (bounded); its success, or false on time-out.
// The finished request is released here.
bool run(PeltoService *service, PeltoConvofindService **found = nullptr)
{
    QEventLoop loop;
    bool ok = false;
    bool done = false;
    QObject::connect(service, &PeltoService::serviceExecuteDone, &loop,
                     [&](PeltoService *svc) {
                         done = true;
                         ok = svc->success;
                         if (!ok)
                             std::fprintf(stderr, "%s: %s\n", svc->metaObject()->className(),
                                          qPrintable(svc->errorText));
                         if (found)
                             *found = static_cast<PeltoConvofindService *>(svc);
                         else
                             PeltoService::release(svc);
                         loop.quit();
                     },
                     Qt::QueuedConnection);
    PeltoService::submit(service);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return done && ok;
}

void print(const char *name, const QString &value)
{
    std::printf("%s %s\n", name, qPrintable(value));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelto"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelto, LLC"));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: pelto-test-keypeer USERID PASSWORD TARGET\n");
        return 2;
    }
    const QString userId = args.at(1), password = args.at(2), target = args.at(3);

    // The start-up part that the services need, as the script driver does it.
    qRegisterMetaType<PeltoService::svcNetStatus_t>("PeltoService::svcNetStatus_t");
    qRegisterMetaType<PeltoDBObject *>("PeltoDBObject*");
    Q_INIT_RESOURCE(pelto);
    auto *manager = new PeltoServiceManager;
    manager->startThread();
    serviceManager = manager;
    resourceStrings = new PeltoResourceStrings;
    PeltoStartup::makeDataDirectory();
    databaseEncrypted = true;
    PeltoUtil::baseUrl = serverBaseUrl;
    PeltoUtil::buildEndpointUrls();

    int exitCode = 1;
    bool registered = run(new PeltoRegistrationService(userId, password, PeltoUtil::userSidString(),
                                                       PeltoUtil::deviceName(), false));
    // Then logged in as the program is after its registration.
    if (registered) {
        if (PeltoSessionContext::current())
            PeltoSessionContext::closeSession();
        registered = run(new PeltoLoginService(userId, password));
    }
    if (!registered)
        std::fprintf(stderr, "not registered at %s\n", qPrintable(serverBaseUrl));
    else if (!PeltoCore::PeltoUser::findOrCreateByUserId(target))
        std::fprintf(stderr, "no user %s\n", qPrintable(target));
    if (registered && PeltoCore::PeltoUser::findByUserId(target)) {
        auto *finder = new PeltoConvofindService;
        finder->addUser(target);
        PeltoConvofindService *found = nullptr;
        if (run(finder, &found) && found && found->result) {
            PeltoMsgsendService *send = PeltoMsgsendService::PeltoMsgsendServiceForKeyVerification(
                *messageClassTable().at(MessageClassKeyRequest), found->result, false);
            if (run(send)) {
                print("sent", QStringLiteral("1"));
                exitCode = 0;
            }
        }
        if (found)
            PeltoService::release(found);
        int status = 0;
        PeltoCore::PeltoUser *user = PeltoCore::PeltoUser::findByUserId(target);
        print("short", user ? PeltoCore::PeltoUser::identityShort(user, &status) : QString());
        print("long", user ? PeltoCore::PeltoUser::identityLong(user, &status) : QString());
    }
    if (PeltoSessionContext::current())
        PeltoSessionContext::closeSession();
    stopServiceReaper();
    manager->stopThread();
    return exitCode;
}
