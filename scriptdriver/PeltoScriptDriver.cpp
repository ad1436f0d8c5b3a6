#include "scriptdriver/PeltoScriptDriver.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoResourceStrings.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoStartup.h"
#include "app/PeltoUtil.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoNotifyList.h"
#include "script/PeltoCommandLine.h"
#include "script/PeltoScriptCommands.h"
#include "script/PeltoServiceScriptCommands.h"
#include "script/PeltoScriptRun.h"
#include "script/ScriptConsoleState.h"
#include "services/PeltoService.h"
#include "services/PeltoServiceGlobals.h"
#include "services/PeltoServiceManager.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

const char *const PeltoScriptDriver::usage = "usage: pelto-script [--time-limit SECONDS] [FILE | -]";

PeltoScriptDriver::Options PeltoScriptDriver::parseArguments(const QStringList &arguments)
{
    Options options;
    QStringList rest = arguments.mid(1);
    while (!rest.isEmpty()) {
        const QString word = rest.takeFirst();
        if (word == QLatin1String("--time-limit")) {
            bool ok = false;
            const double seconds = rest.isEmpty() ? 0 : rest.takeFirst().toDouble(&ok);
            if (!ok || seconds <= 0) {
                options.usageError = QStringLiteral("--time-limit needs a number of seconds above 0");
                return options;
            }
            options.timeLimitMs = qint64(seconds * 1000);
        } else if (word.startsWith(QLatin1String("--")) || !options.scriptFile.isEmpty()) {
            options.usageError = QStringLiteral("unexpected argument: ") + word;
            return options;
        } else {
            options.scriptFile = word;
        }
    }
    return options;
}

PeltoScriptDriver::~PeltoScriptDriver()
{
    if (console) {
        console->wait();
        delete console;
    }
    stopServiceFramework();
}

// The part of the client's start-up that the services and the database need:
// the data directory and the deployment configuration found as the client
// finds them, the request framework, the named texts and the endpoints.
void PeltoScriptDriver::startServices()
{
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
}

bool PeltoScriptDriver::start(const Options &options, int *exitCode)
{
    if (!options.usageError.isEmpty()) {
        std::fprintf(stderr, "pelto-script: %s\n%s\n", qPrintable(options.usageError), usage);
        *exitCode = 2;
        return false;
    }
    startServices();
    if (!registerAllScriptCommands()) {
        *exitCode = 2;
        return false;
    }
    const bool fromStandardInput = options.scriptFile.isEmpty() || options.scriptFile == QLatin1String("-");
    if (options.timeLimitMs > 0) {
        scriptRun.setTimeLimit(options.timeLimitMs);
        QTimer::singleShot(options.timeLimitMs + backstopMs, this, &PeltoScriptDriver::backstop);
    }
    console = new PeltoCommandLine(fromStandardInput ? QString() : options.scriptFile);
    // With a file the run ends with it: standard input is left to "input".
    console->setCommandsFromStandardInput(fromStandardInput);
    scriptConsoleState.setConsoleObject(console);
    connect(console, &QThread::started, console, &PeltoCommandLine::runConsole, Qt::DirectConnection);
    connect(console, &QThread::finished, this, &PeltoScriptDriver::consoleFinished);
    console->start();
    return true;
}

void PeltoScriptDriver::finish()
{
    scriptRun.print(scriptRun.summaryLine());
}

void PeltoScriptDriver::consoleFinished()
{
    // The console thread has ended once this returns: what it wrote (the
    // run's streams, the session) is this thread's from here on.
    console->wait();
    // A script that ends logged in leaves the session's threads running:
    // close it as a logout would.
    if (PeltoSessionContext::current())
        PeltoSessionContext::closeSession();
    finish();
    QCoreApplication::exit(scriptRun.exitCode());
}

// The console ignored the limit (blocked outside the interpreter): end the
// process from here, with what is known so far.
void PeltoScriptDriver::backstop()
{
    // Written directly: the console thread may still hold the run's streams.
    std::fprintf(stderr, "%s: time limit passed; the console did not stop\n",
                 qPrintable(scriptRun.positionText()));
    std::fprintf(stdout, "%s\n", qPrintable(scriptRun.summaryLine()));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}
