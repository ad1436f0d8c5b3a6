// The settings pages in the real program (account B) against the loopback
// server: each page opened through its request and grabbed, IDs linked and
// unlinked with the refusals, the auto logout with the password check and the
// tick, a full shred on a small simulated volume, the default destruct time
// sealed in the account. With account A as a second program (pelto-script
// with a HOME of its own): blocking, unblocking and the allow list as the
// server applies them to A's messages, and the default destruct time as A
// sees it on B's next message. The support account, registered like any
// other, gets the conversation that the support page opens.

#include "ScriptPeer.h"

#include "app/PeltoAccountInfo.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoShredder.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "db/PeltoNotifyList.h"
#include "db/PeltoOutbox.h"
#include "db/PeltoUser.h"
#include "forms/ui_PeltoBlockListPage.h"
#include "forms/ui_PeltoPrivacySupportPage.h"
#include "forms/ui_PeltoAutoLogoutPage.h"
#include "forms/ui_PeltoDefaultDestructionPage.h"
#include "forms/ui_PeltoIDConnectionsPage.h"
#include "forms/ui_PeltoShredderPage.h"
#include "forms/ui_ScrSession.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/peltoMain.h"
#include "mainwindow/ScrLogin.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/MenuUser.h"
#include "peltowidgets/MessageMember.h"
#include "peltowidgets/PeltoLabel.h"
#include "peltowidgets/PeltoToggleButton.h"
#include "peltowidgets/peltoMessageBox.h"
#include "session/PeltoAutoLogoutPage.h"
#include "session/PeltoBlockListPage.h"
#include "session/PeltoDefaultDestructionPage.h"
#include "session/PeltoIDConnectionsPage.h"
#include "session/PeltoPrivacySupportPage.h"
#include "session/PeltoShredderPage.h"
#include "session/ScrSession.h"
#include "testlib/BoxAnswer.h"
#include "testlib/IdleLogoutStep.h"
#include "testlib/SessionWindowFixture.h"
#include "testlib/ShredderTestVolume.h"
#include "testlib/TestSteadyClock.h"

#include <QApplication>
#include <QDesktopServices>
#include <QListWidget>
#include <QScopeGuard>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTimer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString userId = QStringLiteral("pagesuser");
const QString password = QStringLiteral("a good password 1");
const QString peerId = QStringLiteral("apages01");
const QString peerPassword = QStringLiteral("Peer pass 1");
// The account behind the support page's conversation link.
const QString supportId = QStringLiteral("ruvoruzuzeve");

// Screens go to <build>/renders/screens/<Screen>-<objectName>[-state].png.
bool grab(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
    QDir().mkpath(dir);
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The texts of the boxes answered so far.
QString textsOf(const std::shared_ptr<QList<SeenBox>> &seen)
{
    QString texts;
    for (const SeenBox &box : *seen)
        texts += box.text;
    return texts;
}

// Stands in for the desktop's browser and mail program.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QStringList urls;
public slots:
    void open(const QUrl &url) { urls.append(url.toString()); }
};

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
    void blockAndAllowListBetweenTwoAccounts();
    void blockListQuestionNamesTheUser_data();
    void blockListQuestionNamesTheUser();
    void defaultDestructionSeenOnThePeersMessage();
    void supportPageLinksOpenTheWebSite_data();
    void supportPageLinksOpenTheWebSite();
    void supportPageOpensTheSupportConversation();
    // Last: it logs the account out.
    void autoLogoutIntervalEndsTheSessionOnTheTick();
    void nextAccountFindsNoDefaultOnThePage();

private:
    ScrSession *screen() const { return fixture.session(); }
    peltoMain *main() const { return fixture.window(); }
    bool openPage(Starter start, QWidget *page);

    // Script lines that log the account in.
    static QString loginLines(const QString &id, const QString &secret);
    // A sends the text in its conversation with B: 1 when the server took
    // it, 0 when it was refused, -1 when the script failed before the send.
    int peerSends(const QString &text);
    // Lines that check for messages, open the one conversation and select
    // (unlocking it when needed) the message with the text; its variables
    // are then those of "$message".
    static QString selectMessageLines(const QString &text);
    // B's incoming messages in conversations with the ID.
    static int incomingFrom(const QString &id);
    // One whole message check of B, with its downloads.
    bool checkMessages();
    // B checks for messages until `count` came from the ID.
    bool checkUntilIncomingFrom(const QString &id, int count);
    // The rows of B's conversation list with the ID among the members.
    int convoRowsWith(const QString &id);
    // Opens B's conversation with the ID as a click on its row does.
    bool openConvoWith(const QString &id);
    // Types the text into the compose area and sends it with Return; true
    // when the server took it.
    bool sendTyped(const QString &text);

    SessionWindowFixture fixture;
    QTemporaryDir work;
    std::unique_ptr<ScriptPeer> peer;
    QString lastPeerReport;
};

void TestSettingsJourneys::initTestCase()
{
    QVERIFY2(fixture.setUp(userId, password), qPrintable(fixture.failure()));
    // The login road itself marks the window logged in.
    QVERIFY(main()->loggedIn);
    QVERIFY(work.isValid());
    peer = std::make_unique<ScriptPeer>(work.filePath(QStringLiteral("peer")), fixture.server());
    const ScriptPeer::Run registered = peer->registerAccount(peerId, peerPassword);
    QVERIFY2(ScriptPeer::registered(registered), qPrintable(registered.report()));
}

void TestSettingsJourneys::cleanupTestCase()
{
    fixture.tearDown();
}

void TestSettingsJourneys::cleanup()
{
    stopAnswering();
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
    // A box that should not come is closed, and its text fails the check.
    auto seen = answerNextBox(notice.isEmpty() ? QString() : QStringLiteral("OK"));
    edit->setText(typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(textsOf(seen), notice);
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

    auto seen = answerNextBox(QStringLiteral("OK"), 20000);
    edit->setText(typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!edit->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(textsOf(seen), confirmation, 15000);
    QVERIFY(edit->isEnabled());
    QVERIFY(edit->text().isEmpty());
    QTRY_COMPARE(list->count(), before + 1);
    QVERIFY(page->hasConnection(shown, phone ? 0 : 1));
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-connectionsPage-") + (phone ? "phone" : "email")));

    // The same ID again, in another form, is refused without a request.
    auto refused = answerNextBox(QStringLiteral("OK"));
    edit->setText(again);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(textsOf(refused), phone ? QStringLiteral("That phone number is already used!")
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

    QStringList buttons{button};
    if (!error.isEmpty())
        buttons.append(QStringLiteral("&Dismiss"));
    // The password goes into the first box only.
    auto asked = std::make_shared<int>(0);
    auto seen = answerBoxes(buttons, [typed, asked](peltoMessageBox *box) {
        if ((*asked)++ == 0)
            box->passwordEdit.setText(typed);
    });
    ui->logoutNever->click();
    // Both boxes run their own wait inside the click.
    QCOMPARE(seen->size(), buttons.size());
    QCOMPARE(seen->at(0).text, QStringLiteral("Enter your password to confirm.\n"));
    // The refusal goes through the screen's error box, the compose area's.
    if (!error.isEmpty())
        QCOMPARE(seen->at(1).text, error);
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
    QVERIFY(ShredderTest::moveToSmallVolume(context->shredder, &volume, 40));

    auto *page = static_cast<PeltoShredderPage *>(screen()->form()->shredderPage);
    QVERIFY(openPage(&peltoMain::shredStart, page));
    Ui_PeltoShredderPage *ui = page->form();
    QVERIFY(ui->SS_rbMedium->isChecked() || ui->SS_rbNever->isChecked());
    ui->SS_rbFast->click();
    QCOMPARE(context->account->afSpeed, 6);
    QVERIFY(context->account->afEnable);
    QTRY_COMPARE(context->shredder->state(), int(PeltoShredder::Background));

    QSignalSpy progress(screen(), &ScrSession::signalSuperShredderProgress);
    auto done = answerNextBox(QStringLiteral("&Ok"), 20000);
    QTest::mouseClick(ui->startSuper, Qt::LeftButton);
    QVERIFY(ui->progressSuper->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(textsOf(done), QStringLiteral("Secure Shredder Complete."), 20000);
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

// --- Two accounts ------------------------------------------------------------------------

QString TestSettingsJourneys::loginLines(const QString &id, const QString &secret)
{
    return QStringLiteral("set $userid %1\nset $password \"%2\"\nlogin\nTEST login\n").arg(id, secret);
}

int TestSettingsJourneys::peerSends(const QString &text)
{
    const ScriptPeer::Run run = peer->run(loginLines(peerId, peerPassword)
                                          + QStringLiteral("getconvos\nTEST getconvos\nopenconvo 0\nTEST openconvo\n"
                                                           "msgtext %1\nnewmsg\nTEST newmsg\nsend\nprint sent $(?)\n"
                                                           "logout\n")
                                                .arg(text));
    lastPeerReport = run.report();
    // Everything but the send itself must work either way.
    if (!run.allPassed(4))
        return -1;
    if (run.out.contains(QStringLiteral("sent 1")))
        return 1;
    return run.out.contains(QStringLiteral("sent 0")) ? 0 : -1;
}

QString TestSettingsJourneys::selectMessageLines(const QString &text)
{
    return QStringLiteral("check\nTEST check\ngetconvos\nTEST getconvos\nopenconvo 0\nTEST openconvo\n"
                          "set $i 0\nset $found -1\nwhiletrue\n  openmsg $(i)\n"
                          "  test $(message.inboxstate) == UNOPENED\n  iftrue\n    unlock $(i)\n"
                          "    openmsg $(i)\n  endif\n  test \"$(message.text)\" == \"%1\"\n  iftrue\n"
                          "    set $found $(i)\n  endif\n  incr $i\n  test $(i) < $(convo.msgs)\nendwhile\n"
                          "test $(found) >= 0\nTEST the message is there\nopenmsg $(found)\n")
        .arg(text);
}

int TestSettingsJourneys::incomingFrom(const QString &id)
{
    QList<PeltoCore::PeltoConvo *> convos;
    PeltoNotifyList *list = PeltoCore::PeltoConvo::convoList();
    if (!list)
        return 0;
    list->semaphore.acquire();
    for (PeltoDBObject *item : qAsConst(list->items))
        convos.append(static_cast<PeltoCore::PeltoConvo *>(item));
    list->semaphore.release();
    int count = 0;
    for (PeltoCore::PeltoConvo *convo : qAsConst(convos)) {
        if (!convo->memberIds().contains(id, Qt::CaseInsensitive))
            continue;
        PeltoNotifyList *messages = convo->messages();
        messages->semaphore.acquire();
        for (PeltoDBObject *item : qAsConst(messages->items))
            count += static_cast<PeltoCore::PeltoMessage *>(item)->isIncoming() ? 1 : 0;
        messages->semaphore.release();
    }
    return count;
}

// The conversations and messages are read only between checks: a check
// stores what it brings from its own threads.
bool TestSettingsJourneys::checkMessages()
{
    const auto idle = [this] { return !main()->receiving.load(); };
    if (!QTest::qWaitFor(idle, 30000))
        return false;
    main()->refreshStart();
    return QTest::qWaitFor(idle, 30000);
}

bool TestSettingsJourneys::checkUntilIncomingFrom(const QString &id, int count)
{
    return QTest::qWaitFor([&] { return checkMessages() && incomingFrom(id) >= count; }, 30000);
}

int TestSettingsJourneys::convoRowsWith(const QString &id)
{
    Ui_ScrSession *ui = screen()->form();
    int rows = 0;
    for (int i = 0; i < ui->lvConvos->count(); ++i) {
        auto *row = dynamic_cast<ConvoMember *>(ui->lvConvos->item(i));
        auto *convo = row ? static_cast<PeltoCore::PeltoConvo *>(row->object) : nullptr;
        if (convo && convo->memberIds().contains(id, Qt::CaseInsensitive))
            ++rows;
    }
    return rows;
}

bool TestSettingsJourneys::openConvoWith(const QString &id)
{
    Ui_ScrSession *ui = screen()->form();
    if (!screen()->convoDelegate()->boundList)
        screen()->setConvoList(PeltoCore::PeltoConvo::convoList());
    for (int i = 0; i < ui->lvConvos->count(); ++i) {
        auto *row = dynamic_cast<ConvoMember *>(ui->lvConvos->item(i));
        auto *convo = row ? static_cast<PeltoCore::PeltoConvo *>(row->object) : nullptr;
        if (!convo || !convo->memberIds().contains(id, Qt::CaseInsensitive))
            continue;
        screen()->onConvoClicked(row);
        if (main()->convoMessages != convo->messages()) {
            main()->convoMessages = convo->messages();
            screen()->openConvo(convo, convo->messages());
        }
        return QTest::qWaitFor([&] { return screen()->currentConvo() == convo; }, 5000);
    }
    return false;
}

// Watched through the rows of the message list: reading a conversation's
// messages while its first one is being stored would load that one again.
bool TestSettingsJourneys::sendTyped(const QString &text)
{
    Ui_ScrSession *ui = screen()->form();
    ui->message->setFocus();
    QTest::keyClicks(ui->message, text);
    QTest::keyClick(ui->message, Qt::Key_Return);
    return QTest::qWaitFor(
        [&] {
            for (int i = 0; i < ui->lvMessages->count(); ++i) {
                auto *row = dynamic_cast<MessageMember *>(ui->lvMessages->item(i));
                auto *outbox = row ? dynamic_cast<PeltoCore::PeltoOutbox *>(row->message()) : nullptr;
                if (outbox && outbox->bodyText() == text)
                    return !outbox->localMsgId().isEmpty();
            }
            return false;
        },
        30000);
}

// Through the real page: A's messages are refused by the server while A is
// blocked and go through once unblocked; in allow mode A is refused until
// listed. The switch shows a mode only when the server's mode comes back.
void TestSettingsJourneys::blockAndAllowListBetweenTwoAccounts()
{
    const ScriptPeer::Run opened = peer->run(
        loginLines(peerId, peerPassword)
        + QStringLiteral("validate %1\nTEST validate B\nfindconvo\nadduser %1\nfind\nTEST find\n"
                         "msgtext before any list\nnewmsg\nTEST newmsg\nsend\nTEST send\nlogout\n")
              .arg(userId));
    QVERIFY2(opened.allPassed(5), qPrintable(opened.report()));
    QVERIFY(checkUntilIncomingFrom(peerId, 1));

    auto *page = static_cast<PeltoBlockListPage *>(screen()->form()->blocklistPage);
    QVERIFY(openPage(&peltoMain::blocklistStart, page));
    Ui_PeltoBlockListPage *ui = page->form();
    QCOMPARE(page->readableListMode(), QStringLiteral("Block list"));
    QVERIFY(!ui->switchList->isChecked());
    QCOMPARE(ui->lvBlocklist->count(), 0);

    // Blocked by ID.
    ui->blockEdit->setFocus();
    QTest::keyClicks(ui->blockEdit, peerId);
    QVERIFY(ui->addBlocklist->isEnabled());
    QTest::mouseClick(ui->addBlocklist, Qt::LeftButton);
    QVERIFY(ui->blockEdit->text().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(ui->lvBlocklist->count(), 1, 15000);
    QCOMPARE(convoRowsWith(peerId), 1);
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-blocklistPage-block")));
    QVERIFY2(peerSends(QStringLiteral("while blocked")) == 0, qPrintable(lastPeerReport));

    // Unblocked with a click on the row and a confirmation.
    auto confirmed = answerNextBox(QStringLiteral("&Yes"));
    auto *row = dynamic_cast<MenuUser *>(ui->lvBlocklist->item(0));
    QVERIFY(row);
    // Only the row's cancel mark takes the click.
    const QPoint mark = row->hitRect.translated(ui->lvBlocklist->visualItemRect(row).topLeft()).center();
    QTest::mouseClick(ui->lvBlocklist->viewport(), Qt::LeftButton, {}, mark);
    QCOMPARE(confirmed->size(), 1);
    QVERIFY(confirmed->first().text.startsWith(QStringLiteral("Are you sure you want to delete")));
    QTRY_COMPARE_WITH_TIMEOUT(ui->lvBlocklist->count(), 0, 15000);
    QVERIFY2(peerSends(QStringLiteral("after the unblock")) == 1, qPrintable(lastPeerReport));
    QVERIFY(checkUntilIncomingFrom(peerId, 2));

    // To the allow list: the switch stays until the server's mode comes back.
    QTest::mouseClick(ui->switchList, Qt::LeftButton);
    QVERIFY(!ui->switchList->isChecked());
    QCOMPARE(page->readableListMode(), QStringLiteral("Block list"));
    QTRY_VERIFY_WITH_TIMEOUT(page->isAllowMode(), 15000);
    QVERIFY(ui->switchList->isChecked());
    QCOMPARE(page->readableListMode(), QStringLiteral("Allow list"));
    QCOMPARE(ui->label_BlockedAllowed->text(), QStringLiteral("ALLOWED"));
    QCOMPARE(ui->lvBlocklist->count(), 0);
    QVERIFY2(peerSends(QStringLiteral("not on the allow list")) == 0, qPrintable(lastPeerReport));

    // Listed, A gets through.
    ui->blockEdit->setFocus();
    QTest::keyClicks(ui->blockEdit, peerId);
    QTest::keyClick(ui->blockEdit, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(ui->lvBlocklist->count(), 1, 15000);
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-blocklistPage-allow")));
    QVERIFY2(peerSends(QStringLiteral("on the allow list")) == 1, qPrintable(lastPeerReport));
    QVERIFY(checkUntilIncomingFrom(peerId, 3));

    // Back to a block list, which starts empty: the page shows the mode and
    // the list the server gives back.
    QTest::mouseClick(ui->switchList, Qt::LeftButton);
    QVERIFY(ui->switchList->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(!page->isAllowMode(), 15000);
    QVERIFY(!ui->switchList->isChecked());
    QCOMPARE(page->readableListMode(), QStringLiteral("Block list"));
    QCOMPARE(ui->lvBlocklist->count(), 0);
    // All of it in the one conversation A started.
    QCOMPARE(convoRowsWith(peerId), 1);
}

void TestSettingsJourneys::blockListQuestionNamesTheUser_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("named");
    QTest::newRow("no nickname") << QString() << peerId;
    QTest::newRow("nickname") << QStringLiteral("Blocky") << QStringLiteral("Blocky");
}

// The question before an unblock names the user by its nickname, or by its
// ID when it has none, never by an empty text.
void TestSettingsJourneys::blockListQuestionNamesTheUser()
{
    QFETCH(QString, nickname);
    QFETCH(QString, named);
    auto *page = static_cast<PeltoBlockListPage *>(screen()->form()->blocklistPage);
    QVERIFY(openPage(&peltoMain::blocklistStart, page));
    Ui_PeltoBlockListPage *ui = page->form();
    QVERIFY(!page->isAllowMode());
    QCOMPARE(ui->lvBlocklist->count(), 0);
    ui->blockEdit->setFocus();
    QTest::keyClicks(ui->blockEdit, peerId);
    QTest::mouseClick(ui->addBlocklist, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui->lvBlocklist->count(), 1, 15000);
    auto *row = dynamic_cast<MenuUser *>(ui->lvBlocklist->item(0));
    QVERIFY(row && row->user);
    PeltoCore::PeltoUser *user = row->user;
    QVERIFY(user->setAlias(nickname));
    auto forget = qScopeGuard([user] { user->setAlias(QString()); });
    QCOMPARE(user->alias(), nickname);
    const QPoint mark = row->hitRect.translated(ui->lvBlocklist->visualItemRect(row).topLeft()).center();
    const QString question =
        QStringLiteral("Are you sure you want to delete %1 from your block list?").arg(named);

    // Declined: the user stays blocked.
    auto declined = answerNextBox(QStringLiteral("&No"));
    QTest::mouseClick(ui->lvBlocklist->viewport(), Qt::LeftButton, {}, mark);
    QCOMPARE(declined->size(), 1);
    QCOMPARE(declined->first().text, question);
    QCOMPARE(declined->first().buttons, QStringList({QStringLiteral("&Yes"), QStringLiteral("&No")}));
    QCOMPARE(ui->lvBlocklist->count(), 1);

    // Confirmed: the list is empty again for the next case.
    auto confirmed = answerNextBox(QStringLiteral("&Yes"));
    QTest::mouseClick(ui->lvBlocklist->viewport(), Qt::LeftButton, {}, mark);
    QCOMPARE(confirmed->size(), 1);
    QCOMPARE(confirmed->first().text, question);
    QTRY_COMPARE_WITH_TIMEOUT(ui->lvBlocklist->count(), 0, 15000);
}

// A new default chosen with the page's slider is the destruct time of B's
// next message that follows the default, as A sees it once opened.
void TestSettingsJourneys::defaultDestructionSeenOnThePeersMessage()
{
    auto *page = static_cast<PeltoDefaultDestructionPage *>(screen()->form()->destructPage);
    QVERIFY(openPage(&peltoMain::destructStart, page));
    QSlider *slider = page->form()->destructorSlider;
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    QTest::keyClick(slider, Qt::Key_Left);
    QTest::keyClick(slider, Qt::Key_Left);
    const int chosen = page->selectedSeconds();
    QCOMPARE(chosen, PeltoUtil::destructTimerSeconds(42));
    QCOMPARE(PeltoSessionContext::current()->defaultTtl(), chosen);
    QCOMPARE(page->form()->destructorTime->text(), PeltoUtil::durationText(chosen));

    QVERIFY(openConvoWith(peerId));
    QCOMPARE(screen()->chosenDestructTime(), -1);
    const QString text = QStringLiteral("this one follows the default");
    QVERIFY(sendTyped(text));

    // A opens it: it destructs the chosen time after the opening.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const ScriptPeer::Run read = peer->run(loginLines(peerId, peerPassword) + selectMessageLines(text)
                                           + QStringLiteral("print cleanup $(message.cleanuptime)\nlogout\n"));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QVERIFY2(read.allPassed(5), qPrintable(read.report()));
    const QRegularExpressionMatch printed =
        QRegularExpression(QStringLiteral("^cleanup (.+)$"), QRegularExpression::MultilineOption).match(read.out);
    QVERIFY2(printed.hasMatch(), qPrintable(read.report()));
    QStringList expected;
    for (qint64 t = before; t <= after; ++t)
        expected.append(PeltoUtil::timestampText(t + chosen));
    QVERIFY2(expected.contains(printed.captured(1).trimmed()),
             qPrintable(printed.captured(1) + QStringLiteral(" is not one of ") + expected.join(QLatin1Char('|'))));
}

void TestSettingsJourneys::supportPageLinksOpenTheWebSite_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("opened");
    QTest::newRow("website") << "PS_pbWebSite" << "www.pelto.example" << "https://www.pelto.example/";
    QTest::newRow("patents") << "PS_pbPatents" << "www.pelto.example/patents"
                             << "https://www.pelto.example/patents/";
    QTest::newRow("privacy policy") << "PS_pbPrivacy" << "www.pelto.example/privacy-policy"
                                    << "https://www.pelto.example/privacy-policy/";
    QTest::newRow("FAQ") << "PS_pbSupport" << "www.pelto.example/help" << "https://www.pelto.example/help/";
    QTest::newRow("e-mail") << "PS_pbEmail" << "help@pelto.example"
                         << "mailto:help@pelto.example?subject=&body=";
}

// This deployment names its web site and support address: the page shows
// each link and a click opens it, and the Enterprise row opens the site's
// enterprise page.
void TestSettingsJourneys::supportPageLinksOpenTheWebSite()
{
    QFETCH(QString, button);
    QFETCH(QString, shown);
    QFETCH(QString, opened);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    auto unset = qScopeGuard([] {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    });
    auto *page = static_cast<PeltoPrivacySupportPage *>(screen()->form()->supportPage);
    QVERIFY(openPage(&peltoMain::supportStart, page));
    auto *link = page->findChild<QPushButton *>(button);
    QVERIFY(link && link->isVisible());
    QCOMPARE(link->text(), shown);
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(catcher.urls, QStringList{opened});
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-supportPage-web-links")));

    catcher.urls.clear();
    QListWidget *list = screen()->form()->lvConfig;
    QVERIFY(!list->item(14)->isHidden());
    QSignalSpy completed(screen(), &ScrSession::switchSettingsPageCompleted);
    screen()->onConfigClicked(list->model()->index(14, 0));
    QCOMPARE(catcher.urls, QStringList{QStringLiteral("https://www.pelto.example/enterprise/app")});
    QCOMPARE(completed.count(), 1);
}

// The support button and the support label both open the conversation with
// the support account; what B writes there reaches support.
void TestSettingsJourneys::supportPageOpensTheSupportConversation()
{
    ScriptPeer support(work.filePath(QStringLiteral("support")), fixture.server());
    const QString supportPassword = QStringLiteral("Support pass 1");
    const ScriptPeer::Run registered = support.registerAccount(supportId, supportPassword);
    QVERIFY2(ScriptPeer::registered(registered), qPrintable(registered.report()));

    auto *page = static_cast<PeltoPrivacySupportPage *>(screen()->form()->supportPage);
    Ui_PeltoPrivacySupportPage *ui = page->form();
    QVERIFY(openPage(&peltoMain::supportStart, page));
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-supportPage")));
    QTest::mouseClick(ui->PS_pbRuvorUzuzeveMsg, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(screen()->currentConvo()
                                 && screen()->currentConvo()->memberIds().contains(supportId, Qt::CaseInsensitive),
                             15000);
    QCOMPARE(screen()->form()->contentStack->currentWidget(), screen()->form()->messagesPage);
    PeltoCore::PeltoConvo *convo = screen()->currentConvo();
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-messagesPage-support")));

    // The label leads to the same conversation, not a second one.
    QVERIFY(openPage(&peltoMain::supportStart, page));
    QTest::mouseClick(ui->peltoUsLabel, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(screen()->form()->contentStack->currentWidget(), screen()->form()->messagesPage, 15000);
    QCOMPARE(screen()->currentConvo(), convo);

    const QString text = QStringLiteral("a question for support");
    QVERIFY(sendTyped(text));
    const ScriptPeer::Run read = support.run(loginLines(supportId, supportPassword) + selectMessageLines(text)
                                             + QStringLiteral("logout\n"));
    QVERIFY2(read.allPassed(5), qPrintable(read.report()));
}

// One minute chosen on the page: the tick a minute later keeps the session,
// the tick one second after that logs out and the login screen says why.
void TestSettingsJourneys::autoLogoutIntervalEndsTheSessionOnTheTick()
{
    TestSteadyClock clock;
    auto *page = static_cast<PeltoAutoLogoutPage *>(screen()->form()->autolockPage);
    QVERIFY(openPage(&peltoMain::autolockStart, page));
    QTest::mouseClick(page->form()->logout1M, Qt::LeftButton);
    QVERIFY(page->form()->logout1M->isChecked());
    QCOMPARE(main()->settingsStore().value(QStringLiteral("autologoff")).toInt(), 60);
    QVERIFY(grab(screen(), QStringLiteral("ScrSession-autolockPage-one-minute")));

    QSignalSpy loggingOut(main(), &peltoMain::loggingout);
    clock.advance(60);
    screen()->status();
    QVERIFY(loggingOut.isEmpty());
    oneIdleSecondMoreLogsOut(main(), screen(), clock);
}

// The page showed B's default; after the logout it holds none, so whoever
// logs in next does not see B's.
void TestSettingsJourneys::nextAccountFindsNoDefaultOnThePage()
{
    QVERIFY(!main()->loggedIn);
    auto *page = static_cast<PeltoDefaultDestructionPage *>(screen()->form()->destructPage);
    QCOMPARE(page->form()->destructorSlider->value(), page->form()->destructorSlider->minimum());
    QCOMPARE(page->selectedSeconds(), PeltoUtil::destructTimerSeconds(0));
    QVERIFY(page->form()->destructorTime->text().isEmpty());
}

QTEST_MAIN(TestSettingsJourneys)
#include "tst_settingsjourneys.moc"
