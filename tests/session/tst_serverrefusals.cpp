// What the user is told when the loopback server refuses, seen in the real
// window: an ID that names no account, typed into Add friend and into New
// message, gets the box of its refusal; and this device, suspended from its
// account by another device of it (pelto-script with a data folder of its
// own), ends its session at its next message check with the reason shown.

#include "ScriptPeer.h"

#include "app/PeltoUtil.h"
#include "forms/ui_ScrSession.h"
#include "mainwindow/ScrLogin.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/PeltoConvoGroupMgr.h"
#include "peltowidgets/peltoMessageBox.h"
#include "session/PeltoNewConvoPage.h"
#include "session/ScrSession.h"
#include "testlib/SessionWindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

const QString OwnId = QStringLiteral("refused01");
const QString OwnPassword = QStringLiteral("Refusal road 1");
const QString UnknownId = QStringLiteral("ghost7421");

// The grab goes to <build>/renders/screens/peltoMessageBox-<name>.png.
bool grab(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
    QDir().mkpath(dir);
    return widget->grab().save(dir + QStringLiteral("/peltoMessageBox-") + name + QStringLiteral(".png"));
}

struct Box
{
    QString text;
    bool grabbed = false;
};

// Waits (from the event loop, also inside the box's own wait) for a message
// box whose text holds `fragment`; grabs the window with the box over it,
// then clicks `button`. Boxes with other texts (a "please wait" note) are
// left alone.
std::shared_ptr<Box> answerBoxWith(const QString &fragment, const QString &button, const QString &grabName,
                                   int patienceMs)
{
    auto seen = std::make_shared<Box>();
    auto *poll = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(patienceMs);
    QObject::connect(poll, &QTimer::timeout, [=] {
        peltoMessageBox *found = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<peltoMessageBox *>(w);
            if (box && box->isVisible() && box->textLabel.text().contains(fragment))
                found = box;
        }
        if (!found && !deadline->hasExpired())
            return;
        poll->stop();
        poll->deleteLater();
        if (!found)
            return;
        seen->text = found->textLabel.text();
        seen->grabbed = grab(found, grabName);
        for (QPushButton *candidate : found->findChildren<QPushButton *>()) {
            if (candidate->text() == button) {
                candidate->click();
                return;
            }
        }
        found->close();
    });
    poll->start(5);
    return seen;
}

} // namespace

class tst_ServerRefusals : public QObject
{
    Q_OBJECT

    SessionWindowFixture fixture;
    QTemporaryDir work;

    peltoMain *window() { return fixture.window(); }
    ScrSession *screen() { return fixture.session(); }
    Ui_ScrSession *ui() { return screen()->form(); }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        QVERIFY2(fixture.setUp(OwnId, OwnPassword), qPrintable(fixture.failure()));
    }

    void cleanupTestCase() { fixture.tearDown(); }

    // Add friend: the typed ID names no account; the server says so and the
    // box tells the user, as for every other refusal.
    void unknownIdOnAddFriend()
    {
        screen()->showFriends();
        auto *open = screen()->findChild<QToolButton *>(QStringLiteral("addFriend"));
        auto *entry = screen()->findChild<QLineEdit *>(QStringLiteral("newFriend"));
        QVERIFY(open && entry);
        QTest::mouseClick(open, Qt::LeftButton);
        QTRY_VERIFY(entry->isVisible());
        QTest::keyClicks(entry, UnknownId);
        QSignalSpy done(screen(), &ScrSession::addUserCompleted);
        auto box = answerBoxWith(UnknownId, QStringLiteral("&Ok"), QStringLiteral("unknownIdAddFriend"), 30000);
        QTest::keyClick(entry, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!box->text.isEmpty(), 30000);
        QCOMPARE(box->text, UnknownId + QStringLiteral(" is not a valid peltoID."));
        QVERIFY(box->grabbed);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
        QVERIFY(window()->loggedIn);
    }

    // New message: the same ID typed as a recipient and sent with Return.
    void unknownIdOnNewMessage()
    {
        QTest::mouseClick(ui()->addUser, Qt::LeftButton);
        auto *page = screen()->findChild<PeltoNewConvoPage *>(QStringLiteral("convoPage"));
        QVERIFY(page);
        QTRY_VERIFY(page->isVisible());
        QLineEdit *line = page->recipients()->inputLine();
        QVERIFY(line);
        QTest::keyClicks(line, UnknownId);
        auto box = answerBoxWith(UnknownId, QStringLiteral("&Ok"), QStringLiteral("unknownIdNewMessage"), 30000);
        QTest::keyClick(line, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!box->text.isEmpty(), 30000);
        QCOMPARE(box->text, UnknownId + QStringLiteral(" is not a valid peltoID."));
        QVERIFY(box->grabbed);
        QCOMPARE(page->recipients()->memberCount(), 0);
    }

    // A second device of the account suspends this one; this device's next
    // message check ends its session and the login screen says why.
    void suspendedFromAnotherDevice()
    {
        ScriptPeer other(work.path() + QStringLiteral("/other"), fixture.server());
        // Only this window's device can be suspended: the other's own row is refused.
        const ScriptPeer::Run run = other.run(ScriptPeer::loginLines(OwnId, OwnPassword)
                                              + QStringLiteral("getdevinfo\nprint devices $(?)\n"
                                                               "devsuspend 0\nprint first $(?)\n"
                                                               "devsuspend 1\nprint second $(?)\nlogout\n"));
        QVERIFY2(run.allPassed(1), qPrintable(run.report()));
        QVERIFY2(run.out.contains(QStringLiteral("devices 1\n")), qPrintable(run.report()));
        QVERIFY2(run.out.contains(QStringLiteral("first 1\n")) != run.out.contains(QStringLiteral("second 1\n")),
                 qPrintable(run.report()));

        QVERIFY(window()->loggedIn);
        auto box = answerBoxWith(QStringLiteral("suspended"), QStringLiteral("&Dismiss"),
                                 QStringLiteral("deviceSuspended"), 60000);
        window()->refreshStart();
        QTRY_VERIFY_WITH_TIMEOUT(!box->text.isEmpty(), 60000);
        QCOMPARE(box->text, ScrLogin::logoutReasonText(PeltoUtil::LogoffDeviceSuspended));
        QCOMPARE(box->text,
                 QStringLiteral("You've been logged out because this device was suspended from your account."));
        QVERIFY(box->grabbed);
        QVERIFY(!window()->loggedIn);
        QCOMPARE(window()->currentScreen(), static_cast<peltoScreen *>(window()->loginScreenWidget()));
    }
};

QTEST_MAIN(tst_ServerRefusals)
#include "tst_serverrefusals.moc"
