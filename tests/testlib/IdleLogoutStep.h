#pragma once

// The last step of an idle-logout journey: with the interval just reached on
// the test's steady clock, one more second ends the session on the tick. The window
// logs out once, the login screen takes over and says why. (The "Logging
// out" notice may be met on the way; the reason comes last.) A failure is
// recorded in the running test; check QTest::currentTestFailed() after it.

#include "mainwindow/ScrLogin.h"
#include "mainwindow/peltoMain.h"
#include "session/ScrSession.h"
#include "testlib/BoxAnswer.h"
#include "testlib/TestSteadyClock.h"

#include <QSignalSpy>
#include <QtTest>

inline void oneIdleSecondMoreLogsOut(peltoMain *window, ScrSession *screen, TestSteadyClock &clock)
{
    QSignalSpy loggingOut(window, &peltoMain::loggingout);
    auto seen = answerBoxes({QString(), QString()});
    clock.advance(1);
    screen->status();
    QCOMPARE(loggingOut.count(), 1);
    QTRY_VERIFY(!seen->isEmpty());
    QVERIFY(seen->last().text.startsWith(QStringLiteral("You've been logged out due to inactivity.")));
    QCOMPARE(static_cast<QWidget *>(window->currentScreen()), static_cast<QWidget *>(window->loginScreenWidget()));
    QVERIFY(!window->loggedIn);
}
