// The settings pages in the real program against the loopback server: each
// page opened through its request and grabbed, IDs linked and unlinked with
// the refusals, the auto logout with the password check and the tick, a full
// shred on a small simulated volume, the default destruct time sealed in the
// account, and the support conversation.

#include "app/PeltoAccountInfo.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoShredder.h"
#include "db/PeltoAccount.h"
#include "forms/ui_PeltoAutoLogoutPage.h"
#include "forms/ui_PeltoDefaultDestructionPage.h"
#include "forms/ui_PeltoIDConnectionsPage.h"
#include "forms/ui_PeltoShredderPage.h"
#include "forms/ui_ScrSession.h"
#include "mainwindow/PeltoSettings.h"
#include "peltoMain.h"
#include "peltowidgets/peltoMessageBox.h"
#include "session/PeltoAutoLogoutPage.h"
#include "session/PeltoDefaultDestructionPage.h"
#include "session/PeltoIDConnectionsPage.h"
#include "session/PeltoShredderPage.h"
#include "session/ScrSession.h"
#include "testlib/SessionWindowFixture.h"
#include "testlib/ShredderTestVolume.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTimer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString userId = QStringLiteral("pagesuser");
const QString password = QStringLiteral("a good password 1");

// Screens go to <build>/renders/screens/<Screen>-<objectName>[-state].png.
bool grab(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
    QDir().mkpath(dir);
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

peltoMessageBox *openBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<peltoMessageBox *>(widget);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

// Answers the boxes that open next, in order, from the event loop (also
// inside a box's own wait): types the password when one is given and clicks
// the button of that text. The texts of the answered boxes are collected.
struct BoxAnswer
{
    QString button;
    QString typed;
};

// The pollers still waiting; cleanup() ends them, so that one test's poller
// never answers the next test's box.
QObject &pollers()
{
    static QObject parent;
    return parent;
}

std::shared_ptr<QStringList> answerBoxes(const QList<BoxAnswer> &answers, int patienceMs = 20000)
{
    auto seen = std::make_shared<QStringList>();
    auto *poll = new QTimer(&pollers());
    auto left = std::make_shared<QList<BoxAnswer>>(answers);
    auto deadline = std::make_shared<QDeadlineTimer>(patienceMs);
    QObject::connect(poll, &QTimer::timeout, [=] {
        peltoMessageBox *box = openBox();
        if (box && !left->isEmpty()) {
            const BoxAnswer answer = left->takeFirst();
            seen->append(box->textLabel.text());
            if (!answer.typed.isEmpty())
                box->passwordEdit.setText(answer.typed);
            QPushButton *target = nullptr;
            for (QPushButton *candidate : box->findChildren<QPushButton *>())
                if (candidate->text() == answer.button)
                    target = candidate;
            if (target)
                target->click();
            else
                box->close();
        }
        if (left->isEmpty() || deadline->hasExpired()) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(5);
    return seen;
}

} // namespace

using Starter = void (peltoMain::*)();
Q_DECLARE_METATYPE(Starter)

class TestSettingsJourneys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void pagesOpenThroughTheirRequests_data();
    void pagesOpenThroughTheirRequests();
    void idLinksRefused_data();
    void idLinksRefused();
    void idLinkAddedAndRemoved_data();
    void idLinkAddedAndRemoved();
    void autoLogoutNeverAsksThePassword_data();
    void autoLogoutNeverAsksThePassword();
    void fullShredProgressCancelAndEnd();
    void defaultDestructionSealedInTheAccount();

private:
    ScrSession *screen() const { return fixture.session(); }
    peltoMain *main() const { return fixture.window(); }
    bool openPage(Starter start, QWidget *page);

    SessionWindowFixture fixture;
};

void TestSettingsJourneys::initTestCase()
{
    QVERIFY2(fixture.setUp(userId, password), qPrintable(fixture.failure()));
    // The flag the login road sets after a login; set here until that road
    // is merged, so the Done slots answer.
    main()->loggedIn = true;
}

void TestSettingsJourneys::cleanupTestCase()
{
    fixture.tearDown();
}

void TestSettingsJourneys::cleanup()
{
    qDeleteAll(pollers().children());
    while (openBox())
        SessionWindowFixture::closeOpenBox();
}

// The page's request runs to its end (the settings list is unblocked).
bool TestSettingsJourneys::openPage(Starter start, QWidget *page)
{
    QSignalSpy completed(screen(), &ScrSession::switchSettingsPageCompleted);
    (main()->*start)();
    return QTest::qWaitFor([&] { return !completed.isEmpty(); }, 15000)
           && screen()->form()->contentStack->currentWidget() == page;
}

void TestSettingsJourneys::pagesOpenThroughTheirRequests_data()
{
    QTest::addColumn<Starter>("start");
    QTest::addColumn<QString>("page");
    QTest::newRow("ID connections") << Starter(&peltoMain::connectionsStart) << "connectionsPage";
    QTest::newRow("notifications") << Starter(&peltoMain::notificationsStart) << "NotificationsPage";
    QTest::newRow("shredder") << Starter(&peltoMain::shredStart) << "shredderPage";
    QTest::newRow("auto logout") << Starter(&peltoMain::autolockStart) << "autolockPage";
    QTest::newRow("destruction") << Starter(&peltoMain::destructStart) << "destructPage";
    QTest::newRow("auto unlock") << Starter(&peltoMain::autounlockmsgsStart) << "autoUnlockMsgsPage";
    QTest::newRow("support") << Starter(&peltoMain::supportStart) << "supportPage";
}

void TestSettingsJourneys::pagesOpenThroughTheirRequests()
{
    QFETCH(Starter, start);
    QFETCH(QString, page);
    QWidget *widget = screen()->form()->contentStack->findChild<QWidget *>(page);
    QVERIFY(widget);
    QVERIFY(openPage(start, widget));
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-") + page));
}

void TestSettingsJourneys::idLinksRefused_data()
{
    QTest::addColumn<bool>("phone");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("notice");
    QTest::newRow("empty e-mail") << false << "  " << "";
    QTest::newRow("bad e-mail") << false << "not an address" << "Invalid email address.";
    QTest::newRow("empty phone") << true << "" << "";
    QTest::newRow("bad phone") << true << "12" << "Invalid phone number.";
}

// Refused before any request: the entry comes back enabled with its text.
void TestSettingsJourneys::idLinksRefused()
{
    QFETCH(bool, phone);
    QFETCH(QString, typed);
    QFETCH(QString, notice);
    auto *page = static_cast<PeltoIDConnectionsPage *>(screen()->form()->connectionsPage);
    QVERIFY(openPage(&peltoMain::connectionsStart, page));
    QLineEdit *edit = phone ? page->form()->addPhoneEdit : page->form()->addEmailEdit;
    QSignalSpy done(main(), &peltoMain::connectionDone);
    auto seen = answerBoxes(notice.isEmpty() ? QList<BoxAnswer>() : QList<BoxAnswer>{{QStringLiteral("OK"), {}}});
    edit->setText(typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(seen->join(QString()), notice);
    QVERIFY(edit->isEnabled());
    QCOMPARE(edit->text(), typed.trimmed());
    QVERIFY(!QTest::qWaitFor([&] { return done.count() > 0; }, 200));
    edit->clear();
}

void TestSettingsJourneys::idLinkAddedAndRemoved_data()
{
    QTest::addColumn<bool>("phone");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("again");
    QTest::addColumn<QString>("confirmation");
    QTest::newRow("e-mail") << false << "Me@Pelto.example" << "Me@Pelto.example" << "me@pelto.EXAMPLE"
                            << "A confirmation link will be sent\nto this address.";
    QTest::newRow("phone") << true << " +1 415 555 0123 " << "+1 415-555-0123" << "+14155550123"
                           << "A confirmation link will be sent\nto this number.";
}

void TestSettingsJourneys::idLinkAddedAndRemoved()
{
    QFETCH(bool, phone);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, again);
    QFETCH(QString, confirmation);
    auto *page = static_cast<PeltoIDConnectionsPage *>(screen()->form()->connectionsPage);
    QVERIFY(openPage(&peltoMain::connectionsStart, page));
    Ui_PeltoIDConnectionsPage *ui = page->form();
    QLineEdit *edit = phone ? ui->addPhoneEdit : ui->addEmailEdit;
    QListWidget *list = phone ? ui->lvPhoneList : ui->lvEmailList;
    const int before = list->count();

    auto seen = answerBoxes({{QStringLiteral("OK"), {}}});
    edit->setText(typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!edit->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(seen->join(QString()), confirmation, 15000);
    QVERIFY(edit->isEnabled());
    QVERIFY(edit->text().isEmpty());
    QTRY_COMPARE(list->count(), before + 1);
    QVERIFY(page->hasConnection(shown, phone ? 0 : 1));
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-connectionsPage-") + (phone ? "phone" : "email")));

    // The same ID again, in another form, is refused without a request.
    auto refused = answerBoxes({{QStringLiteral("OK"), {}}});
    edit->setText(again);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(refused->join(QString()), phone ? QStringLiteral("That phone number is already used!")
                            : QStringLiteral("That email address is already used!"));
    QVERIFY(edit->isEnabled());
    edit->clear();

    // A click on the row unlinks it.
    QSignalSpy done(main(), &peltoMain::connectionDone);
    const int row = list->count() - 1;
    QCOMPARE(list->item(row)->text(), shown);
    emit list->itemClicked(list->item(row));
    QTRY_VERIFY_WITH_TIMEOUT(done.count() == 1, 15000);
    QCOMPARE(done.first().first().toBool(), true);
    QTRY_COMPARE(list->count(), before);
    QVERIFY(!page->hasConnection(shown, phone ? 0 : 1));
}

void TestSettingsJourneys::autoLogoutNeverAsksThePassword_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("stored");
    QTest::newRow("cancel") << "&Cancel" << password << "" << 300;
    QTest::newRow("empty") << "&Apply" << "" << "No password entered." << 300;
    QTest::newRow("wrong") << "&Apply" << "not the password" << "Incorrect password entered." << 300;
    QTest::newRow("right") << "&Apply" << password << "" << 0;
}

void TestSettingsJourneys::autoLogoutNeverAsksThePassword()
{
    QFETCH(QString, button);
    QFETCH(QString, typed);
    QFETCH(QString, error);
    QFETCH(int, stored);
    auto *page = static_cast<PeltoAutoLogoutPage *>(screen()->form()->autolockPage);
    QVERIFY(openPage(&peltoMain::autolockStart, page));
    Ui_PeltoAutoLogoutPage *ui = page->form();
    if (!ui->logout5M->isChecked())
        ui->logout5M->click();
    QCOMPARE(main()->settingsStore().value(QStringLiteral("autologoff")).toInt(), 300);

    QList<BoxAnswer> answers{{button, typed}};
    if (!error.isEmpty())
        answers.append({QStringLiteral("&Dismiss"), {}});
    auto seen = answerBoxes(answers);
    ui->logoutNever->click();
    // Both boxes run their own wait inside the click.
    QCOMPARE(seen->value(0), QStringLiteral("Enter your password to confirm.\n"));
    // The refusal goes through the screen's error box, the compose area's.
    if (seen->size() > 1)
        QCOMPARE(seen->at(1), error);
    QCOMPARE(main()->settingsStore().value(QStringLiteral("autologoff")).toInt(), stored);
    QCOMPARE(ui->logoutNever->isChecked(), stored == 0);
    QCOMPARE(ui->logout5M->isChecked(), stored == 300);
    QCOMPARE(page->currentInterval(), stored);
}

void TestSettingsJourneys::fullShredProgressCancelAndEnd()
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    QVERIFY(context && context->shredder);
    // Never the test machine's own free space: a small simulated volume.
    ShredderTest::SimulatedVolume volume;
    volume.free = PeltoShredder::safetyMargin(ShredderTest::volumeSize) + 40 * quint64(ShredderTest::smallFile);
    context->shredder->stop(false);
    QTRY_COMPARE(context->shredder->state(), int(PeltoShredder::Idle));
    // What the login's background run left counts as used.
    volume.free += ShredderTest::bytesIn(context->shredder->directory());
    context->shredder->setVolumeQuery(volume.query());
    context->shredder->setFileSize(ShredderTest::smallFile);

    auto *page = static_cast<PeltoShredderPage *>(screen()->form()->shredderPage);
    QVERIFY(openPage(&peltoMain::shredStart, page));
    Ui_PeltoShredderPage *ui = page->form();
    QVERIFY(ui->SS_rbMedium->isChecked() || ui->SS_rbNever->isChecked());
    ui->SS_rbFast->click();
    QCOMPARE(context->account->afSpeed, 6);
    QVERIFY(context->account->afEnable);
    QTRY_COMPARE(context->shredder->state(), int(PeltoShredder::Background));

    QSignalSpy progress(screen(), &ScrSession::signalSuperShredderProgress);
    auto done = answerBoxes({{QStringLiteral("&Ok"), {}}});
    QTest::mouseClick(ui->startSuper, Qt::LeftButton);
    QVERIFY(ui->progressSuper->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(done->join(QString()), QStringLiteral("Secure Shredder Complete."), 20000);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().first().toInt(), 100);
    QVERIFY(!ui->progressSuper->isVisible());
    QVERIFY(ui->startSuper->isEnabled());

    // Cancelled: the page is idle at once and no completion box follows.
    QSignalSpy ended(screen(), &ScrSession::signalSuperShredderDone);
    QTest::mouseClick(ui->startSuper, Qt::LeftButton);
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-shredderPage-shredding")));
    QTest::mouseClick(ui->cancelSuper, Qt::LeftButton);
    QVERIFY(!ui->progressSuper->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
    QCOMPARE(ended.first().first().toBool(), false);
    QVERIFY(!openBox());
    ui->SS_rbNever->click();
    QVERIFY(!context->account->afEnable);
    QTRY_COMPARE(context->shredder->state(), int(PeltoShredder::Idle));
}

void TestSettingsJourneys::defaultDestructionSealedInTheAccount()
{
    auto *page = static_cast<PeltoDefaultDestructionPage *>(screen()->form()->destructPage);
    QVERIFY(openPage(&peltoMain::destructStart, page));
    PeltoSessionContext *context = PeltoSessionContext::current();
    QCOMPARE(page->selectedSeconds(), 86400);
    QSlider *slider = page->form()->destructorSlider;
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    // What the screen does with a new default ends in the main window.
    main()->setDestruct();
    QCOMPARE(context->defaultTtl(), 518400);
    // Stored sealed: read back from the account's bytes, not the cache.
    QVERIFY(!context->account->defaultTTL.contains("518400"));
    context->defaultTtlCache = 0;
    QCOMPARE(context->defaultTtl(), 518400);
    QCOMPARE(screen()->defaultDestructTime(), 518400);
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-destructPage-six-days")));
}

QTEST_MAIN(TestSettingsJourneys)
#include "tst_settingsjourneys.moc"
