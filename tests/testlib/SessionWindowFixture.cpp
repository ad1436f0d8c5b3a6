/*
 * Drives the real main window through a login against a loopback server and then works its session
 * screen for tests. start() brings up the server and builds the window, and registerAccount()
 * fills in the create-account page and waits for the session screen. The helpers after that look
 * the window and screen up afresh through window() and session() instead of keeping pointers.
 * Message boxes can block in their own event loop, so timers watch for them and close or answer
 * them. A failed setup step stores its reason through fail(), and tearDown() takes things apart
 * with the server last.
 */
#include "testlib/SessionWindowFixture.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/ScrLogin.h"
#include "mainwindow/SoundPort.h"
#include "mainwindow/TrayPort.h"
#include "forms/ui_ScrSession.h"
#include "mainwindow/peltoMain.h"
#include "db/PeltoConvo.h"
#include "db/PeltoOutbox.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/MessageMember.h"
#include "peltowidgets/peltoMessageBox.h"
#include "session/ScrSession.h"
#include "testlib/PeltoTestServerProcess.h"
#include "testlib/ScreenTestSupport.h"
#include "testlib/TestServiceManager.h"
#include "testlib/UsersTestEnvironment.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// A headless session has no tray; the window gets a silent one.
class SilentTrayPort : public TrayPort
{
public:
    bool isSystemTrayAvailable() const override { return true; }
    void setIcon(const QIcon &) override {}
    void setToolTip(const QString &) override {}
    void setContextMenu(QMenu *) override {}
    // Remembered so that isVisible() answers with what the window last asked for, although nothing
    // is drawn.
    void setVisible(bool shown) override { visible = shown; }
    bool isVisible() const override { return visible; }
    void showMessage(const QString &, const QString &) override {}

private:
    bool visible = false;
};

// Nor a sound server: the window's sounds go nowhere.
class SilentSoundPort : public SoundPort
{
public:
    void play(const QString &) override {}
};

// Looks through the application's top-level widgets, so a box is found whoever opened it. Hidden
// boxes are passed over, and the result is null when none is showing.
peltoMessageBox *visibleBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<peltoMessageBox *>(widget);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

SessionWindowFixture::SessionWindowFixture() = default;

// tearDown() may have run already from the suite's cleanup. The loop over boxes, the session check
// and the serverProcess check then find nothing left to do.
SessionWindowFixture::~SessionWindowFixture()
{
    tearDown();
}

// Passes false where start() passes true to build the window. Callers that can run before start()
// or after tearDown() check the result for null.
peltoMain *SessionWindowFixture::window() const
{
    return peltoMain::instance(nullptr, false);
}

ScrSession *SessionWindowFixture::session() const
{
    peltoMain *main = window();
    return main ? main->sessionScreenWidget() : nullptr;
}

// Rows whose message is not a PeltoOutbox are skipped, and an empty list gives true. A test that
// has just sent something should therefore also check that its row is there.
bool SessionWindowFixture::allOutgoingSent() const
{
    for (MessageMember *row : messageRows()) {
        auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(row->message());
        if (outbox && outbox->localMsgId().isEmpty())
            return false;
    }
    return true;
}

// Goes through key events on the compose box, so the screen's own key handling does the sending.
// Without a session screen nothing is typed.
void SessionWindowFixture::typeAndSend(const QString &text) const
{
    ScrSession *screen = session();
    if (!screen)
        return;
    screen->form()->message->setFocus();
    QTest::keyClicks(screen->form()->message, text);
    QTest::keyClick(screen->form()->message, Qt::Key_Return);
}

QList<MessageMember *> SessionWindowFixture::messageRows() const
{
    QList<MessageMember *> found;
    ScrSession *screen = session();
    if (!screen)
        return found;
    QListWidget *list = screen->form()->lvMessages;
    for (int i = 0; i < list->count(); ++i) {
        // The list can hold items of other kinds, or rows without a message. Both are left out, so
        // an index in the result need not match the list's row number.
        auto *row = dynamic_cast<MessageMember *>(list->item(i));
        if (row && row->message())
            found.append(row);
    }
    return found;
}

// Returns false so that a failing step can record its reason and leave in one statement.
bool SessionWindowFixture::fail(const QString &why)
{
    reason = why;
    return false;
}

QString SessionWindowFixture::closeOpenBox()
{
    peltoMessageBox *box = visibleBox();
    if (!box)
        return QString();
    // Copied before close(), so the returned text does not depend on what closing does to the box.
    const QString text = box->textLabel.text();
    box->close();
    return text;
}

bool SessionWindowFixture::setUp(const QString &userId, const QString &password)
{
    return start() && registerAccount(userId, password);
}

// Returns at once, before any box has opened, so call it ahead of the action that opens one. Once
// a box was answered, the list holds its title at index 0 and its text at index 1.
std::shared_ptr<QStringList> SessionWindowFixture::answerNextBox(const QString &button, int patienceMs)
{
    auto seen = std::make_shared<QStringList>();
    auto *poll = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(patienceMs);
    // Captured by value: the handler runs after this function has returned, and the shared
    // pointers keep the list and the deadline alive for it.
    QObject::connect(poll, &QTimer::timeout, [=] {
        if (peltoMessageBox *box = visibleBox()) {
            seen->append(box->titleLabel.text());
            seen->append(box->textLabel.text());
            QPushButton *target = nullptr;
            // The text must match exactly, including an ampersand that marks a shortcut key. With
            // no matching button the box is closed instead, so that its modal loop still ends.
            for (QPushButton *candidate : box->findChildren<QPushButton *>())
                if (candidate->text() == button)
                    target = candidate;
            if (target)
                target->click();
            else
                box->close();
        } else if (!deadline->hasExpired()) {
            return;
        }
        // Reached after an answer or once the deadline has passed, so one call handles at most one
        // box. The timer is deleted later because this code runs inside its own signal.
        poll->stop();
        poll->deleteLater();
    });
    poll->start(5);
    return seen;
}

bool SessionWindowFixture::start()
{
    QCoreApplication::setApplicationName(QStringLiteral("PeltoTest"));
    if (!ScreenTest::installProgramLook())
        return fail(QStringLiteral("the program's look did not load"));
    if (!dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // Removed before the server process starts, so neither it nor this process takes a proxy from
    // these variables for loopback requests.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    serverProcess = std::make_unique<PeltoTestServerProcess>(dir.filePath(QStringLiteral("server")));
    if (!serverProcess->start())
        return fail(QStringLiteral("pelto-server did not start"));
    serverBaseUrl = serverProcess->baseUrl();
    serverCredential = serverProcess->credential().toUtf8();
    TestServiceManager::start();
    UsersTest::setUpDataDirectory(QStringLiteral("session-window"));
    PeltoSettings().clear();
    // Both factories are set before instance() builds the window below, so that it gets the silent
    // ports from the start.
    peltoMain::setTrayPortFactory([] { return new SilentTrayPort; });
    peltoMain::setSoundPortFactory([] { return new SilentSoundPort; });

    peltoMain *main = peltoMain::instance(nullptr, true);
    if (!main)
        return fail(QStringLiteral("no main window"));
    // The program's server is the loopback one.
    PeltoUtil::baseUrl = serverBaseUrl;
    // Has to come after the assignment to baseUrl, so that the endpoints are built from the
    // loopback address.
    PeltoUtil::buildEndpointUrls();
    return true;
}

bool SessionWindowFixture::registerAccount(const QString &userId, const QString &password)
{
    // Stored before the first check, so userId() and password() give the attempted values even
    // when registration fails.
    user = userId;
    secret = password;
    peltoMain *main = window();
    if (!main)
        return fail(QStringLiteral("no main window"));
    ScrLogin *login = main->loginScreenWidget();
    main->newAccount();
    auto *id = login->findChild<QLineEdit *>(QStringLiteral("editPeltoIDCreate"));
    auto *first = login->findChild<QLineEdit *>(QStringLiteral("editPasswordCreate"));
    auto *repeat = login->findChild<QLineEdit *>(QStringLiteral("editPasswordRepeat"));
    auto *create = login->findChild<QPushButton *>(QStringLiteral("btnSignUpCreate"));
    if (!id || !first || !repeat || !create)
        return fail(QStringLiteral("the create-account page lacks its fields"));
    // Typed, as the form enables its button while the user types.
    QTest::keyClicks(id, userId);
    QTest::keyClicks(first, password);
    QTest::keyClicks(repeat, password);
    if (!create->isEnabled())
        return fail(QStringLiteral("the create button stays disabled"));
    // The spy exists before the click, so a loginAccepted emitted while the click is still being
    // handled is counted too.
    QSignalSpy accepted(main, &peltoMain::loginAccepted);
    QTest::mouseClick(create, Qt::LeftButton);
    return waitForSessionScreen(accepted, 60000);
}

// Needs three things at once: the login accepted, the session screen current and a session context
// open. A message box or the timeout ends the wait with a failure.
bool SessionWindowFixture::waitForSessionScreen(QSignalSpy &accepted, int timeoutMs)
{
    peltoMain *main = window();
    QString boxText;
    bool boxSeen = false;
    // A box that opens in its own modal loop keeps the wait below from being
    // asked again until it closes: a timer, which fires in that loop too,
    // closes it, so the wait ends with the box's text instead of hanging.
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        if (!boxSeen && visibleBox()) {
            // Raised before the box is closed, so a timeout that fires during the close cannot
            // replace the text. The first box is the one reported.
            boxSeen = true;
            boxText = closeOpenBox();
        }
    });
    boxWatch.start(20);
    const bool shown = QTest::qWaitFor(
        [&] {
            // True here means stop waiting, not success, which is why boxSeen is tested before
            // shown below.
            if (boxSeen)
                return true;
            return !accepted.isEmpty() && main->currentScreen() == main->sessionScreenWidget()
                   && PeltoSessionContext::current();
        },
        timeoutMs);
    boxWatch.stop();
    if (boxSeen)
        return fail(QStringLiteral("a box instead of the session: ") + boxText);
    if (!shown)
        return fail(QStringLiteral("the session screen did not come (login %1, session screen %2, session %3)")
                        .arg(accepted.isEmpty() ? QStringLiteral("not accepted") : QStringLiteral("accepted"))
                        .arg(main->currentScreen() == main->sessionScreenWidget() ? QStringLiteral("current")
                                                                                  : QStringLiteral("not current"))
                        .arg(PeltoSessionContext::current() ? QStringLiteral("open") : QStringLiteral("none")));
    return true;
}

// The order matters: boxes go first so none holds up the rest, the session closes while its window
// and server still exist, and the port factories are reset once the window is gone.
void SessionWindowFixture::tearDown()
{
    while (visibleBox())
        closeOpenBox();
    peltoMessageBox::closeAll();
    if (PeltoSessionContext::current())
        PeltoSessionContext::closeSession();
    peltoMain::destroyInstance();
    peltoMain::setTrayPortFactory(nullptr);
    peltoMain::setSoundPortFactory(nullptr);
    if (serverProcess) {
        serverProcess->stop();
        serverProcess.reset();
    }
}

// Needs a session screen. Each round asks for a refresh and compares with at least, so waiting for
// 2 rows also succeeds when 3 are listed. It gives up after 30 seconds.
bool SessionWindowFixture::checkUntilConvos(int count) const
{
    ScrSession *screen = session();
    return QTest::qWaitFor([&] {
        // A list is bound when the delegate has none yet, and a bound one is left in place.
        if (!screen->convoDelegate()->boundList)
            screen->setConvoList(PeltoCore::PeltoConvo::convoList());
        window()->refreshStart();
        return screen->form()->lvConvos->count() >= count;
    }, 30000);
}

// The casts are unchecked: the item must be a ConvoMember whose object is a PeltoConvo.
void SessionWindowFixture::openConvoRow(QListWidgetItem *item) const
{
    ScrSession *screen = session();
    screen->onConvoClicked(item);
    auto *convo = static_cast<PeltoCore::PeltoConvo *>(static_cast<ConvoMember *>(item)->object);
    // The click handler may leave the window on another message list. The switch is then made
    // here, and it is skipped when the list is already the open one.
    if (window()->convoMessages != convo->messages()) {
        window()->convoMessages = convo->messages();
        screen->openConvo(convo, convo->messages());
    }
}
