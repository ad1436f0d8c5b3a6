#pragma once
// The main window in the program's shape against the loopback server, for the
// login, logout, reset and termination journeys: one server per suite, the
// window built once, accounts registered through the login screen's own
// fields and buttons, boxes answered by finding the open one.

#include "BoxAnswer.h"
#include "FakeTrayPort.h"

#include "peltoMain.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/ScrLogin.h"
#include "services/PeltoServiceGlobals.h"
#include "testlib/PeltoTestServerProcess.h"
#include "testlib/ScreenTestSupport.h"
#include "testlib/TestServiceManager.h"
#include "testlib/UsersTestEnvironment.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class LoginJourney
{
public:
    QTemporaryDir dir;
    std::unique_ptr<PeltoTestServerProcess> server;

    // Starts the server, the request framework and the window on an empty
    // data directory; false (with a warning) when something did not start.
    bool start(const QString &name)
    {
        QCoreApplication::setApplicationName(QStringLiteral("PeltoTest"));
        if (!ScreenTest::installProgramLook() || !dir.isValid())
            return false;
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        server = std::make_unique<PeltoTestServerProcess>(dir.filePath(QStringLiteral("server")));
        if (!server->start())
            return false;
        useServer();
        TestServiceManager::start();
        UsersTest::setUpDataDirectory(name);
        PeltoSettings().clear();
        peltoMain::setTrayPortFactory([] { return new FakeTrayPort; });
        peltoMain::instance(nullptr, true);
        useServer();
        return window() != nullptr;
    }

    // Points the program at the server as it runs now (a restart moves its port).
    void useServer()
    {
        serverBaseUrl = server->baseUrl();
        serverCredential = server->credential().toUtf8();
        PeltoUtil::baseUrl = serverBaseUrl;
        PeltoUtil::buildEndpointUrls();
    }

    void end()
    {
        stopAnswering();
        peltoMessageBox::closeAll();
        if (peltoMain *w = window()) {
            if (w->loggedIn || PeltoSessionContext::current())
                w->logout(true, PeltoUtil::LogoffUser);
        }
        peltoMain::destroyInstance();
    }

    peltoMain *window() const { return peltoMain::instance(nullptr, false); }
    ScrLogin *login() const { return window()->loginScreenWidget(); }
    template <typename T> T *child(const char *name) const
    {
        return login()->findChild<T *>(QLatin1String(name));
    }
    int page() const { return child<QStackedWidget>("mainStackedWidget")->currentIndex(); }
    PeltoSettings &settings() const { return window()->settingsStore(); }

    // Registers through the create-account page (or the existing-account page
    // when the account is to be taken over) and waits until the session's
    // lists are loaded. A box shown instead fails with its text.
    bool registerAccount(const QString &id, const QString &password, bool existing)
    {
        if (existing) {
            window()->existingAccount();
            QTest::keyClicks(child<QLineEdit>("editPeltoIDExist"), id);
            QTest::keyClicks(child<QLineEdit>("editPasswordExist"), password);
            QTest::mouseClick(child<QPushButton>("btnLoginExist"), Qt::LeftButton);
        } else {
            window()->newAccount();
            QTest::keyClicks(child<QLineEdit>("editPeltoIDCreate"), id);
            QTest::keyClicks(child<QLineEdit>("editPasswordCreate"), password);
            QTest::keyClicks(child<QLineEdit>("editPasswordRepeat"), password);
            QTest::mouseClick(child<QPushButton>("btnSignUpCreate"), Qt::LeftButton);
        }
        return waitForSession();
    }

    // Types the password on the login page and presses the button.
    void typeAndLogIn(const QString &password)
    {
        child<QLineEdit>("editPassword")->clear();
        QTest::keyClicks(child<QLineEdit>("editPassword"), password);
        QTest::mouseClick(child<QPushButton>("btnLogin"), Qt::LeftButton);
    }

    bool waitForSession(int timeoutMs = 60000)
    {
        auto seen = answerNextBox(QStringLiteral("OK"), timeoutMs);
        QTest::qWaitFor([&] { return window()->loggedIn || !seen->isEmpty(); }, timeoutMs);
        stopAnswering();
        if (!seen->isEmpty()) {
            qWarning("box instead of a session: %s", qPrintable(seen->first().text));
            return false;
        }
        return window()->loggedIn;
    }

    // Runs a login that is to be refused and returns the text of the box
    // that says so (empty when none came).
    QString refusedLogin(const QString &password)
    {
        auto seen = answerNextBox(QStringLiteral("OK"), 30000);
        typeAndLogIn(password);
        QTest::qWaitFor([&] { return !seen->isEmpty(); }, 30000);
        stopAnswering();
        return seen->isEmpty() ? QString() : seen->first().text;
    }

    static int liveLogins() { return liveServiceCounts[7].load(); }

    // The plain files of the data directory.
    static QStringList dataFiles()
    {
        return QDir(dataDirectory).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
};
