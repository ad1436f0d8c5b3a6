#pragma once
// The whole window against the loopback server (the session window fixture)
// for the login, logout, reset and termination journeys: what they type on
// the login screen, how they wait for the session, and what they look at
// afterwards. Boxes are answered by finding the open one.

#include "testlib/BoxAnswer.h"

#include "mainwindow/peltoMain.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/ScrLogin.h"
#include "services/PeltoServiceGlobals.h"
#include "session/ScrSession.h"
#include "testlib/PeltoTestServerProcess.h"
#include "testlib/SessionWindowFixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

class LoginJourney
{
public:
    SessionWindowFixture fixture;

    // The server, the request framework and the window on an empty data
    // directory, and a new account registered and in its session; false
    // (with the reason as a warning) when a step failed.
    bool start(const QString &userId, const QString &password)
    {
        if (fixture.setUp(userId, password))
            return true;
        qWarning("%s", qPrintable(fixture.failure()));
        return false;
    }

    // Points the program at the server as it runs now (a restart moves its port).
    void useServer()
    {
        serverBaseUrl = fixture.server()->baseUrl();
        PeltoUtil::useServer(serverBaseUrl, fixture.server()->credential().toUtf8());
    }

    void end()
    {
        stopAnswering();
        peltoMessageBox::closeAll();
        if (peltoMain *w = window()) {
            if (w->loggedIn || PeltoSessionContext::current())
                w->logout(true, PeltoUtil::LogoffUser);
        }
        fixture.tearDown();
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
    // when the account is to be taken over) and waits until the session
    // screen shows its lists. A box shown instead fails with its text.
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
        return window()->loggedIn && window()->currentScreen() == window()->sessionScreenWidget();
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
