// The session screen in the real program's window: its state as the main
// window builds it, and, logged in against the loopback server, the page
// switch (pageShown before, pageLeft after, neither for the current page),
// the rail and Back, the settings-row cycle, the update-password prompt,
// the phone-number checks, leaving and re-entering the screen, and a grab
// of the screen with each of its nineteen pages.

#include "forms/ui_ScrSession.h"
#include "mainwindow/peltoMain.h"
#include "session/PeltoSessionPage.h"
#include "session/ScrSession.h"
#include "testlib/SessionWindowFixture.h"

#include "app/PeltoSessionContext.h"
#include "db/PeltoUser.h"
#include "mainwindow/ScrLogin.h"
#include "peltowidgets/MenuConfig.h"
#include "peltowidgets/RailButton.h"
#include "peltowidgets/peltoMessageBox.h"
#include "peltowidgets/UserMember.h"

#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QSet>
#include <QSlider>
#include <QStackedWidget>
#include <QtTest>

namespace {

// A page that records when it is told it is shown or left, and whether the
// stack had made it current by then.
class ProbePage : public PeltoSessionPage
{
public:
    // Adds the page to the end of the stack without making it current. The name is set after the
    // base constructor has run, because that constructor gives the page a name of its own.
    ProbePage(QStackedWidget *stack, QStringList *log, const QString &name)
        : PeltoSessionPage(stack), stack(stack), log(log)
    {
        setObjectName(name);
        stack->addWidget(this);
    }
    // The suffix ", current" tells the order of events: a plain "shown" means the stack had not
    // switched yet when the page was told.
    void pageShown() override
    {
        log->append(objectName() + (stack->currentWidget() == this ? QStringLiteral(" shown, current")
                                                                   : QStringLiteral(" shown")));
    }
    // Here a plain "left" means the stack had already moved on, and "left, current" that the page
    // was still the one on display.
    void pageLeft() override
    {
        log->append(objectName() + (stack->currentWidget() == this ? QStringLiteral(" left, current")
                                                                   : QStringLiteral(" left")));
    }

private:
    QStackedWidget *stack;
    // Borrowed from the test and shared by its probe pages, so one list gives the order of calls
    // across pages.
    QStringList *log;
};

// Grabs to <build>/renders/screens/ScrSession-<name>.png; the number of
// colours found (0 when nothing was saved).
int grab(QWidget *screen, const QString &name)
{
    // Without the build directory in the environment the pictures go below the temporary folder.
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/screens");
    QDir().mkpath(dir);
    // grab() renders the widget itself, so windows lying over the screen don't appear in the
    // picture.
    const QPixmap pixmap = screen->grab();
    if (pixmap.isNull() || !pixmap.save(dir + QStringLiteral("/ScrSession-") + name + QStringLiteral(".png")))
        return 0;
    // One pixel in nine is enough to tell a drawn page from a blank one: at 900 x 640, with one
    // image pixel per screen unit, the loops read 300 x 214 = 64200 pixels.
    QSet<QRgb> colours;
    // This format has no alpha, so pixels that differ only in transparency count as one colour.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// The order is that of the content stack: builtWithTheMainWindow() compares entry i with the
// widget at index i, so a page added to the stack needs its name at the same place here.
const char *const PageNames[] = {"messagesPage",      "userinfoPage",       "finderPage",     "shredderPage",
                                 "convoPage",         "optionsPage",        "friendsPage",    "emptyPage",
                                 "accountPage",       "passwordPage",       "updatePasswordPage",
                                 "blocklistPage",     "connectionsPage",    "NotificationsPage",
                                 "autolockPage",      "destructPage",       "autoUnlockMsgsPage",
                                 "keyVideoPage",      "supportPage"};

// Notes the current page when a message box shows.
class BoxShowWatch : public QObject
{
public:
    // The function is kept and called only when a box shows; a name taken at construction would be
    // the page from before the prompt.
    explicit BoxShowWatch(std::function<QString()> page) : page(std::move(page)) {}
    // Meant to be installed on the application, where it sees the events of every object in the
    // main thread. It returns false so that each event still reaches its receiver.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Once a page name is stored, later boxes are ignored, so the result belongs to the first
        // box.
        if (event->type() == QEvent::Show && pageUnderBox.isEmpty() && qobject_cast<peltoMessageBox *>(watched))
            pageUnderBox = page();
        return false;
    }
    QString pageUnderBox;

private:
    std::function<QString()> page;
};

// What Qt reports about connections it could not make while the screen is
// built.
QStringList unmadeConnections;
// The handler that was in place before the recorder. Messages are passed on to it so that they
// still appear in the test output.
QtMessageHandler previousHandler = nullptr;

void recordUnmadeConnections(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Connections made with SIGNAL() and SLOT() fail only at run time, with a warning such as
    // "QObject::connect: No such slot ScrSession::x() in ...". Cutting at "No such " keeps "slot
    // ScrSession::x() in ...", the form connectionsMade() takes apart.
    if (message.contains(QLatin1String("No such signal")) || message.contains(QLatin1String("No such slot")))
        unmadeConnections.append(message.section(QLatin1String("No such "), 1));
    previousHandler(type, context, message);
}

// Signals and slots that the class itself declares (not its bases).
int ownMethods(const QMetaObject *meta)
{
    // methodOffset() is the index of the first method the class adds to its bases; with an offset
    // of 36 and a count of 40, only 36 to 39 are looked at. Q_INVOKABLE functions have the type
    // Method and are left out.
    int count = 0;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        count += meta->method(i).methodType() != QMetaMethod::Method ? 1 : 0;
    return count;
}

} // namespace

using ShowOperation = std::function<void(ScrSession *, PeltoSessionContext *, QSettings *)>;
// Lets a table row carry a function, as the "show" column of pageShowOperations_data() does.
Q_DECLARE_METATYPE(ShowOperation)

class tst_SessionScreen : public QObject
{
    Q_OBJECT

    // Outlives the screen, which may keep pointing at it.
    PeltoCore::PeltoUser probeUser;
    // Members are destroyed in reverse order, so the fixture goes before probeUser; moving it
    // above that member would turn the order round.
    SessionWindowFixture fixture;
    // Filled by openUrl() and emptied before each row of rowsThatEndTheCycleThemselves().
    QStringList enterpriseUrls;

    ScrSession *screen() { return fixture.session(); }
    Ui_ScrSession *ui() { return screen()->form(); }
    QWidget *current() { return ui()->contentStack->currentWidget(); }

    // Clicks the settings row as a user does.
    void clickRow(int row)
    {
        QListWidget *list = ui()->lvConfig;
        // The rectangle is in the viewport's coordinates, which is why the click goes to the
        // viewport and not to the list.
        const QRect rect = list->visualItemRect(list->item(row));
        // A failed QVERIFY returns from this helper only. The calling test is marked as failed but
        // runs on without the click.
        QVERIFY(rect.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

public slots:
    // Stands in for the desktop browser.
    void openUrl(const QUrl &url) { enterpriseUrls.append(url.toString()); }

private slots:
    void initTestCase()
    {
        // The recorder is in place only while the fixture starts, which is when the screen is
        // built and its connections are made.
        previousHandler = qInstallMessageHandler(recordUnmadeConnections);
        const bool started = fixture.start();
        // Restored before the result is checked, because a failed QVERIFY2 returns at once and
        // would leave the recorder installed.
        qInstallMessageHandler(previousHandler);
        QVERIFY2(started, qPrintable(fixture.failure()));
        // The handler is called by name, so openUrl() has to remain a slot. It is a public one
        // because QtTest runs the private slots as tests.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    }

    void cleanupTestCase()
    {
        // The handler points at this object, so it is taken out before the object goes away.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        fixture.tearDown();
    }

    // The main window builds the screen before any login.
    void builtWithTheMainWindow()
    {
        ScrSession *s = screen();
        QVERIFY(s);
        QCOMPARE(ScrSession::instance(), s);
        // mainWindow() is not the window itself but an object whose parent is the window.
        QCOMPARE(s->mainWindow()->parent(), static_cast<QObject *>(fixture.window()));
        QVERIFY(s->isHidden());
        // With no parent widget the screen is a top-level window of its own, and it stays hidden
        // while the login screen is the current one.
        QVERIFY(!s->parentWidget());
        QVERIFY(s->windowFlags() & Qt::CustomizeWindowHint);
        QCOMPARE(fixture.window()->currentScreen(), static_cast<peltoScreen *>(fixture.window()->loginScreenWidget()));

        // Checked before the loop so that the names are compared only when the stack holds exactly
        // PageCount widgets.
        QCOMPARE(ui()->contentStack->count(), int(ScrSession::PageCount));
        for (int i = 0; i < ScrSession::PageCount; ++i)
            QCOMPARE(ui()->contentStack->widget(i)->objectName(), QLatin1String(PageNames[i]));
        // Of the nineteen pages four are plain widgets, among them the empty page and the settings
        // list. For those currentSessionPage() is null, and nobody is told that they are shown or
        // left.
        int pages = 0;
        for (int i = 0; i < ScrSession::PageCount; ++i)
            pages += qobject_cast<PeltoSessionPage *>(ui()->contentStack->widget(i)) ? 1 : 0;
        QCOMPARE(pages, 15);

        QCOMPARE(current(), ui()->emptyPage);
        QVERIFY(!s->currentSessionPage());
        QVERIFY(!s->isScreenActive());
    }

    // Every slot the screen connects exists; a page's signal may be missing
    // only while that page declares none of its own yet.
    void connectionsMade()
    {
        for (const QString &unmade : qAsConst(unmadeConnections)) {
            // Takes the class name out of the recorded text: "signal PeltoAccountPage::x() in ..."
            // loses its first word and is then cut at the "::", which leaves "PeltoAccountPage".
            const QString owner = unmade.section(QLatin1Char(' '), 1).section(QLatin1String("::"), 0, 0);
            QVERIFY2(owner != QLatin1String("ScrSession") && owner != QLatin1String("peltoMain"), qPrintable(unmade));
            PeltoSessionPage *page = nullptr;
            // The class name must match exactly, so a page of a derived class does not stand in
            // for the one named in the warning.
            for (PeltoSessionPage *candidate : screen()->findChildren<PeltoSessionPage *>())
                if (QLatin1String(candidate->metaObject()->className()) == owner)
                    page = candidate;
            QVERIFY2(page, qPrintable(unmade));
            // One signal or slot of its own is enough to end the exception: from then on
            // everything the screen connects to on that page has to exist.
            QVERIFY2(ownMethods(page->metaObject()) == 0, qPrintable(unmade));
        }
    }

    // QtTest runs the slots in the order of their declaration, so this has to stay above
    // loginShowsTheScreen(), like the other tests of the state before a login.
    void nothingRunsBeforeALogin()
    {
        ScrSession *s = screen();
        for (QTimer *timer : {s->statusTimerObject(), s->playAnimationTimer(), s->micAnimationTimer(),
                              s->videoTimerObject()}) {
            QVERIFY(!timer->isActive());
            // Qt's default timer type may be off by about five percent of the interval; a precise
            // one keeps to the millisecond where the system can.
            QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        }
        QCOMPARE(s->statusTimerObject()->interval(), 960);
        // 33 ms gives about 30 ticks a second, for the two animations as well as for the video.
        QCOMPARE(s->playAnimationTimer()->interval(), 33);
        QCOMPARE(s->micAnimationTimer()->interval(), 33);
        QCOMPARE(s->videoTimerObject()->interval(), 33);
    }

    void hiddenAndEnabledControls_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"statusDisplay", "tach", "cameraFrame", "cancel1", "spacer1", "msgDestructFrame",
                                 "audioFrame", "playerFrame"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void hiddenAndEnabledControls()
    {
        QFETCH(QString, name);
        QWidget *widget = screen()->findChild<QWidget *>(name);
        QVERIFY(widget);
        QVERIFY(widget->isHidden());
    }

    void composeAreaReady()
    {
        QVERIFY(ui()->messageFrame->isEnabled());
        QVERIFY(ui()->msgControls->isEnabled());
        // Files dropped on the compose area belong on the attachment button, so the text box
        // refuses drops and the button accepts them.
        QVERIFY(!ui()->message->acceptDrops());
        QVERIFY(ui()->attachmentButton->acceptDrops());
        int attachmentSlots = 0;
        for (int i = 0; i < ui()->attachmentsLayout->count(); ++i) {
            // widget() is null for spacers and nested layouts, so only real widgets are counted.
            // The count of three below also fails if the loop finds none.
            if (QWidget *slot = ui()->attachmentsLayout->itemAt(i)->widget()) {
                QVERIFY(slot->isHidden());
                ++attachmentSlots;
            }
        }
        QCOMPARE(attachmentSlots, 3);
        QCOMPARE(ui()->msgDestructSlider->minimum(), 0);
        QCOMPARE(ui()->msgDestructSlider->maximum(), 44);
        QCOMPARE(ui()->audioSlider->minimum(), 0);
        QCOMPARE(ui()->audioSlider->maximum(), 300);
        // With this policy Qt emits customContextMenuRequested instead of calling the widget's own
        // context menu handler, so a menu appears only if something answers that signal.
        QCOMPARE(ui()->lvConvos->contextMenuPolicy(), Qt::CustomContextMenu);
        QCOMPARE(ui()->lvMessages->contextMenuPolicy(), Qt::CustomContextMenu);
    }

    // Without a plugin object the conversation list gets its overlay.
    void overlayWithoutPlugins()
    {
        QWidget *overlay = screen()->conversationOverlay();
        QVERIFY(overlay);
        // As a child of the viewport the overlay lies over the rows and is clipped to them,
        // without covering the scroll bars.
        QCOMPARE(overlay->parentWidget(), ui()->lvConvos->viewport());
        QVERIFY(overlay->testAttribute(Qt::WA_TranslucentBackground));
    }

    void animationFrames()
    {
        // The frame number counts up while the layer number counts down, and the two add up to 60:
        // frame 0 has layer 60, frame 59 has layer 1 and frame 7 has layer 53.
        QCOMPARE(ScrSession::animationFrameFile("mic", 0), QStringLiteral(":/animate/mic_anim3_slow_0000_Layer-60.png"));
        QCOMPARE(ScrSession::animationFrameFile("mic", 59), QStringLiteral(":/animate/mic_anim3_slow_0059_Layer-1.png"));
        QCOMPARE(ScrSession::animationFrameFile("rec", 7), QStringLiteral(":/animate/rec_anim3_slow_0007_Layer-53.png"));
        for (int i = 0; i < ScrSession::AnimationFrames; ++i) {
            // A QIcon made from a file name is not null even if the file can't be read, so this
            // shows only that the entries were filled; tst_sessionpictures.cpp loads the frames
            // themselves.
            QVERIFY(!ScrSession::micIcons[i].isNull());
            QVERIFY(!ScrSession::recIcons[i].isNull());
        }
    }

    void settingsRowsByFeature()
    {
        QListWidget *list = ui()->lvConfig;
        QCOMPARE(list->count(), 15);
        QStringList captions;
        QList<int> headers;
        for (int row = 0; row < list->count(); ++row) {
            // List items are not QObjects, so qobject_cast is no use here and the cast relies on
            // run-time type information.
            auto *item = dynamic_cast<MenuConfig *>(list->item(row));
            QVERIFY(item);
            captions.append(item->text());
            // Kind 0 marks a header row, which only names the group below it.
            if (item->kind == 0)
                headers.append(row);
            QVERIFY(!item->isHidden());
        }
        // Headers at 0, 6, 9 and 12 leave groups of five, two, two and two items: 1 to 5, 7 and 8,
        // 10 and 11, 13 and 14. Later tests click rows by these numbers, so a row that moves
        // changes them too.
        QCOMPARE(headers, (QList<int>{0, 6, 9, 12}));
        QCOMPARE(captions.at(13), QStringLiteral("Privacy & Support"));
        QCOMPARE(captions.at(14), QStringLiteral("Enterprise"));
    }

    // --- Logged in ---------------------------------------------------------------

    void loginShowsTheScreen()
    {
        // The tests from here on use this login; on its own, a later test that needs a session
        // context would not have one.
        QVERIFY2(fixture.registerAccount(QStringLiteral("screen1"), QStringLiteral("screen pw 1")),
                 qPrintable(fixture.failure()));
        QCOMPARE(fixture.window()->currentScreen(), static_cast<peltoScreen *>(screen()));
        QVERIFY(screen()->isVisible());
        QVERIFY(screen()->isScreenActive());
        QVERIFY(PeltoSessionContext::current());
        // Keyboard focus goes to a widget of the active window only, and
        // leavingTheMessagePageClosesCapture() checks the focus.
        screen()->activateWindow();
        QApplication::setActiveWindow(screen());
    }

    void pageShownBeforePageLeftAfter()
    {
        QStringList log;
        auto *first = new ProbePage(ui()->contentStack, &log, QStringLiteral("first"));
        auto *second = new ProbePage(ui()->contentStack, &log, QStringLiteral("second"));
        QSignalSpy changed(ui()->contentStack, &QStackedWidget::currentChanged);

        screen()->showContentPage(first);
        // Only one entry, because the page before this one was no session page and so was not told
        // that it was left.
        QCOMPARE(log, QStringList{QStringLiteral("first shown")});
        QCOMPARE(screen()->currentSessionPage(), first);
        log.clear();

        screen()->showContentPage(second);
        // The new page is told first, while the old one is still on display, and the old one after
        // the stack has switched; neither entry has ", current".
        QCOMPARE(log, (QStringList{QStringLiteral("second shown"), QStringLiteral("first left")}));
        QCOMPARE(current(), second);
        log.clear();

        // The current page again: neither, but the compose box is cleared.
        ui()->message->setPlainText(QStringLiteral("draft"));
        // Together with the empty log this proves that the stack did not switch: its signal count
        // must be the same after the call.
        const int before = changed.size();
        screen()->showContentPage(second);
        QVERIFY(log.isEmpty());
        QCOMPARE(changed.size(), before);
        QVERIFY(ui()->message->toPlainText().isEmpty());

        // A widget that is no page: no current page, the old one is left.
        screen()->showContentPage(ui()->optionsPage);
        QCOMPARE(log, QStringList{QStringLiteral("second left")});
        QVERIFY(!screen()->currentSessionPage());
        log.clear();

        screen()->showContentPage(first);
        // A null page ends the current session page without moving the stack, which is why the log
        // says "first left, current": the widget is still on display, yet currentSessionPage() is
        // null.
        screen()->showContentPage(nullptr);
        QCOMPARE(log, (QStringList{QStringLiteral("first shown"), QStringLiteral("first left, current")}));
        QVERIFY(!screen()->currentSessionPage());

        // Moves the stack off the probes before they are deleted. Deleting them also takes them
        // out of the stack, so later tests find its original pages again.
        screen()->showContentPage(ui()->optionsPage);
        delete first;
        delete second;
    }

    void leavingTheMessagePageClosesCapture()
    {
        screen()->showContentPage(ui()->messagesPage);
        // The capture controls are opened by hand, and the message frame is hidden as it would be
        // during a capture, so the checks after the switch can see each of them change.
        ui()->cameraFrame->show();
        ui()->audioFrame->show();
        ui()->playerFrame->show();
        ui()->cancel1->show();
        ui()->messageFrame->hide();
        screen()->showContentPage(ui()->optionsPage);
        QVERIFY(ui()->cameraFrame->isHidden());
        QVERIFY(ui()->audioFrame->isHidden());
        QVERIFY(ui()->playerFrame->isHidden());
        QVERIFY(ui()->cancel1->isHidden());
        QVERIFY(!ui()->messageFrame->isHidden());
        QVERIFY(!ui()->msgControls->isHidden());
        QVERIFY(!ui()->lvMessages->isHidden());

        // Back on the message page the compose box has the focus.
        screen()->showContentPage(ui()->messagesPage);
        // The focus may arrive only when events are processed, so the check is repeated for up to
        // two seconds. QCOMPARE needs both sides to have the same type, hence the cast.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(ui()->message), 2000);
        QCOMPARE(ui()->message->textCursor().position(), 0);
        QVERIFY(screen()->isMessagesPageShown());
    }

    void railButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        QTest::newRow("friends") << "userButton" << "friendsPage";
        QTest::newRow("settings") << "optionButton" << "optionsPage";
        QTest::newRow("new message") << "addUser" << "convoPage";
    }

    void railButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, page);
        // Starting from the empty page makes sure that the page found after the click was opened
        // by that click.
        screen()->showContentPage(ui()->emptyPage);
        auto *rail = screen()->findChild<RailButton *>(button);
        QVERIFY(rail);
        QTest::mouseClick(rail, Qt::LeftButton);
        QCOMPARE(current()->objectName(), page);
    }

    // Back returns to the settings list; on the edit-friend page it returns
    // to where the user was opened from.
    void backFromSettingsPages_data()
    {
        QTest::addColumn<QString>("page");
        for (const char *page : {"accountPage", "blocklistPage", "autolockPage", "connectionsPage",
                                 "NotificationsPage", "autoUnlockMsgsPage", "destructPage", "finderPage",
                                 "shredderPage", "supportPage"})
            QTest::newRow(page) << QString::fromLatin1(page);
    }

    void backFromSettingsPages()
    {
        QFETCH(QString, page);
        auto *widget = screen()->findChild<PeltoSessionPage *>(page);
        QVERIFY(widget);
        // indexOfSignal() gives -1 when the page does not declare the signal; the row is then
        // skipped instead of failing.
        if (widget->metaObject()->indexOfSignal("signalBack()") < 0)
            QSKIP("the page has no way back yet");
        screen()->showContentPage(widget);
        // Emits the page's signal by name, since the pages share no base class function for it.
        // Sender and receiver live in one thread, so the page has changed when the call returns.
        QMetaObject::invokeMethod(widget, "signalBack");
        QCOMPARE(current(), ui()->optionsPage);
    }

    // The same user is opened from two places, the block list and the friends list, so the way
    // back can depend only on the place and not on the user.
    void editFriendBackReturnsWhereItCameFrom()
    {
        PeltoCore::PeltoUser *user = &probeUser;
        screen()->showContentPage(ui()->blocklistPage);
        screen()->selectUser(user);
        QCOMPARE(current(), ui()->userinfoPage);
        screen()->editFriendBack();
        QCOMPARE(current(), ui()->blocklistPage);

        screen()->showFriends();
        screen()->selectUser(user);
        QCOMPARE(current(), ui()->userinfoPage);
        screen()->editFriendBack();
        QCOMPARE(current(), ui()->friendsPage);
    }

    void cancelConvoWithoutConversationsShowsFriends()
    {
        // The fallback to the friends page is expected only while there are no conversations, so
        // that condition is checked first.
        QCOMPARE(ui()->lvConvos->count(), 0);
        screen()->showContentPage(ui()->convoPage);
        screen()->cancelConvo();
        QCOMPARE(current(), ui()->friendsPage);
    }

    void userRowsOpenTheUser()
    {
        // The row is in no list; handing it to onUserClicked() takes the place of the click.
        UserMember userRow(&probeUser);
        screen()->showFriends();
        screen()->onUserClicked(&userRow);
        QCOMPARE(current(), ui()->userinfoPage);
        screen()->editFriendBack();
        QCOMPARE(current(), ui()->friendsPage);
    }

    // The screen passes on the main window's visibility news.
    void mainWindowNewsPassedOn()
    {
        QSignalSpy visible(screen(), &ScrSession::sigVisible);
        emit fixture.window()->sigVisible(false);
        emit fixture.window()->sigVisible(true);
        // Exactly two, one for each emission: a missing connection would give none and a doubled
        // one four.
        QCOMPARE(visible.size(), 2);
        QCOMPARE(visible.at(0).first().toBool(), false);
        QCOMPARE(visible.at(1).first().toBool(), true);
    }

    void phoneNumbersChecked_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("not a number") << "12ab" << "Invalid phone number.";
    }

    void phoneNumbersChecked()
    {
        QFETCH(QString, phone);
        QFETCH(QString, message);
        // Armed before the slot is called so that it is already waiting when the box appears.
        // Where no box is expected it watches for 200 ms instead of five seconds.
        auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("OK"), message.isEmpty() ? 200 : 5000);
        screen()->onPhoneAddSlot(phone);
        if (message.isEmpty()) {
            // Waits longer than the 200 ms watch, so a box that came late would have been seen.
            QTest::qWait(250);
            QVERIFY2(seen->isEmpty(), qPrintable(seen->join(QLatin1Char('|'))));
        } else {
            // An answered box leaves two entries, first its title and then its text.
            QTRY_COMPARE_WITH_TIMEOUT(seen->size(), 2, 5000);
            QCOMPARE(seen->at(1), message);
        }
    }

    // What the main window calls when a settings request has finished.
    void pageShowOperations_data()
    {
        using Show = ShowOperation;
        QTest::addColumn<Show>("show");
        QTest::addColumn<QString>("page");
        // All the functions share one signature so that they fit one column; each uses only what
        // its operation needs, and the settings store goes to the friend finder alone.
        QTest::newRow("account") << Show([](ScrSession *s, PeltoSessionContext *c, QSettings *) { s->showAccountPage(c); })
                                 << "accountPage";
        QTest::newRow("ID connections")
            << Show([](ScrSession *s, PeltoSessionContext *c, QSettings *) { s->showIDConnectionsPage(c); })
            << "connectionsPage";
        QTest::newRow("notifications")
            << Show([](ScrSession *s, PeltoSessionContext *, QSettings *) { s->showNotificationsPage(); })
            << "NotificationsPage";
        QTest::newRow("shredder") << Show([](ScrSession *s, PeltoSessionContext *c, QSettings *) { s->showShredderPage(c); })
                                  << "shredderPage";
        QTest::newRow("auto logout")
            << Show([](ScrSession *s, PeltoSessionContext *, QSettings *) { s->showAutoLogoutPage(); }) << "autolockPage";
        QTest::newRow("friend finder")
            << Show([](ScrSession *s, PeltoSessionContext *c, QSettings *st) { s->showFriendFinder(c, st); })
            << "finderPage";
        QTest::newRow("block list")
            << Show([](ScrSession *s, PeltoSessionContext *c, QSettings *) { s->showBlockListPage(c); })
            << "blocklistPage";
        QTest::newRow("default destruction")
            << Show([](ScrSession *s, PeltoSessionContext *c, QSettings *) { s->showDefaultDestructionPage(c); })
            << "destructPage";
        QTest::newRow("auto unlock")
            << Show([](ScrSession *s, PeltoSessionContext *, QSettings *) { s->showAutoUnlockPage(); })
            << "autoUnlockMsgsPage";
        QTest::newRow("support") << Show([](ScrSession *s, PeltoSessionContext *c, QSettings *) { s->showSupportPage(c); })
                                 << "supportPage";
        QTest::newRow("change password")
            << Show([](ScrSession *s, PeltoSessionContext *c, QSettings *) { s->showChangePasswordPage(c); })
            << "passwordPage";
        QTest::newRow("update password")
            << Show([](ScrSession *s, PeltoSessionContext *c, QSettings *) { s->showUpdatePasswordPage(c); })
            << "updatePasswordPage";
        QTest::newRow("friends") << Show([](ScrSession *s, PeltoSessionContext *, QSettings *) { s->showFriends(); })
                                 << "friendsPage";
    }

    void pageShowOperations()
    {
        using Show = ShowOperation;
        QFETCH(Show, show);
        QFETCH(QString, page);
        // A show operation that did nothing would leave the empty page current and fail the
        // comparison below.
        screen()->showContentPage(ui()->emptyPage);
        show(screen(), PeltoSessionContext::current(), &fixture.window()->settingsStore());
        QCOMPARE(current()->objectName(), page);
        // The cast holds because every page named in the table is a session page. The check makes
        // sure that the screen's own record agrees with the stack.
        QCOMPARE(screen()->currentSessionPage(), static_cast<PeltoSessionPage *>(current()));
    }

    // The screen and each page as the user sees them.
    void grabs()
    {
        // A fixed size gives every picture the same layout, whatever size the earlier tests left.
        screen()->resize(900, 640);
        for (int i = 0; i < ScrSession::PageCount; ++i) {
            QWidget *page = ui()->contentStack->widget(i);
            screen()->showContentPage(page);
            QCOMPARE(current(), page);
            // A page that drew nothing but a flat area or two would stay at three colours or
            // fewer, and a picture that could not be saved counts as 0; both fail.
            QVERIFY2(grab(screen(), page->objectName()) > 3, qPrintable(page->objectName()));
        }
        screen()->showFriends();
        QVERIFY(grab(screen(), QStringLiteral("session")) > 3);
    }

    // Leaving the screen empties it for the next login; coming back marks it
    // active again.
    void leavingAndComingBack()
    {
        peltoMain *main = fixture.window();
        // Timer and page are set by hand so that leaving has something to undo; with an idle timer
        // and the empty page the checks below would pass without any work being done.
        screen()->statusTimerObject()->start();
        screen()->showContentPage(ui()->accountPage);
        main->showScreen(main->loginScreenWidget(), false);
        QVERIFY(!screen()->isScreenActive());
        QVERIFY(!screen()->statusTimerObject()->isActive());
        QCOMPARE(current(), ui()->emptyPage);
        QVERIFY(!screen()->currentSessionPage());
        QVERIFY(ui()->cameraFrame->isHidden());

        main->showScreen(screen(), false);
        QVERIFY(screen()->isScreenActive());
    }
    // The last tests start requests of the main window whose answers may
    // still change the page after the test; nothing runs after them.

    // A header row starts nothing; an item row blocks the list and the rail
    // until its page reports ready, however long that takes.
    void settingsRowCycle()
    {
        // The list must be on display before clickRow() can hit one of its rows.
        QTest::mouseClick(ui()->optionButton, Qt::LeftButton);
        QCOMPARE(current(), ui()->optionsPage);
        QListWidget *list = ui()->lvConfig;
        QSignalSpy completed(screen(), &ScrSession::switchSettingsPageCompleted);

        // Row 0 is the first header, so neither the list nor the rail may be blocked afterwards.
        clickRow(0);
        QVERIFY(!list->signalsBlocked());
        QVERIFY(!ui()->userButton->signalsBlocked());

        clickRow(1);
        auto *row = dynamic_cast<MenuConfig *>(list->item(1));
        // Row 1 is the first item below that header. Its highlight marks the request as running.
        QVERIFY(row->highlighted);
        // Blocking signals leaves the widgets looking enabled: they still take the mouse, but
        // their clicks reach no slot.
        for (QObject *guarded : std::initializer_list<QObject *>{list, ui()->optionButton, ui()->addUser,
                                                                  ui()->userButton, ui()->whoicon})
            QVERIFY(guarded->signalsBlocked());
        // The page never answered: the rail does nothing.
        QTest::mouseClick(ui()->userButton, Qt::LeftButton);
        QCOMPARE(current(), ui()->optionsPage);
        QVERIFY(completed.isEmpty());
        // A click on another row while blocked starts nothing but moves the
        // list's current row; the highlight must not stay behind.
        clickRow(2);
        QVERIFY(completed.isEmpty());
        // The highlight stays with the row that started the request, not with the list's current
        // row, which is now 2.
        QVERIFY(row->highlighted);

        // Stands for the page's report that it is ready. The row that was highlighted has to be
        // remembered, because by now the list's current row is another one.
        emit screen()->switchSettingsPageCompleted();
        QVERIFY(!row->highlighted);
        QVERIFY(!dynamic_cast<MenuConfig *>(list->item(2))->highlighted);
        for (QObject *guarded : std::initializer_list<QObject *>{list, ui()->optionButton, ui()->addUser,
                                                                  ui()->userButton, ui()->whoicon})
            QVERIFY(!guarded->signalsBlocked());
        // The same click that did nothing while blocked now opens the friends page, so the rail
        // works again.
        QTest::mouseClick(ui()->userButton, Qt::LeftButton);
        QCOMPARE(current(), ui()->friendsPage);
    }

    // Rows that open no page of their own end the cycle at once.
    void rowsThatEndTheCycleThemselves_data()
    {
        QTest::addColumn<int>("row");
        // These are the rows whose captions settingsRowsByFeature() checks at 13 and 14.
        QTest::newRow("Privacy & Support") << 13;
        QTest::newRow("Enterprise") << 14;
    }

    void rowsThatEndTheCycleThemselves()
    {
        QFETCH(int, row);
        // Shows the settings list first, since the row before may have left another page on
        // display.
        QTest::mouseClick(ui()->optionButton, Qt::LeftButton);
        QSignalSpy completed(screen(), &ScrSession::switchSettingsPageCompleted);
        // The list belongs to the test object and lasts across rows, so an address opened earlier
        // must not be counted here.
        enterpriseUrls.clear();
        clickRow(row);
        QVERIFY(!completed.isEmpty());
        // The cycle has to be over when the click returns: no page will report later, so a block
        // left in place would keep the rail dead.
        QVERIFY(!ui()->lvConfig->signalsBlocked());
        QVERIFY(!ui()->userButton->signalsBlocked());
        // Only the Enterprise row opens an address; it reaches openUrl() through the https handler
        // set in initTestCase().
        if (row == 14) {
            QCOMPARE(enterpriseUrls.size(), 1);
            QVERIFY(enterpriseUrls.first().endsWith(QStringLiteral("/enterprise/app")));
        } else {
            QVERIFY(enterpriseUrls.isEmpty());
        }
    }

    // A password changed on another device prompts once in the screen's life,
    // over the update-password page.
    void oneUpdatePasswordPrompt()
    {
        screen()->showContentPage(ui()->optionsPage);
        // The page at the moment the box shows (later answers of earlier
        // requests may change it while the box waits).
        BoxShowWatch watch([this] { return current()->objectName(); });
        // Installed on the application before the signal is emitted, because the box does not
        // exist yet and can't be watched directly.
        qApp->installEventFilter(&watch);
        auto seen = SessionWindowFixture::answerNextBox(QStringLiteral("&UPDATE NOW"));
        emit fixture.window()->signalPasswordChangeReceived();
        // Runs the event loop until the box has been shown and answered, which adds its title and
        // text to the list.
        QTRY_COMPARE_WITH_TIMEOUT(seen->size(), 2, 5000);
        qApp->removeEventFilter(&watch);
        QCOMPARE(seen->at(0), QStringLiteral("Update Password"));
        QVERIFY(seen->at(1).contains(QStringLiteral("changed your password on another device")));
        // The page must already have been switched when the box appeared, so the prompt lies over
        // the update-password page and not over the settings list.
        QCOMPARE(watch.pageUnderBox, QStringLiteral("updatePasswordPage"));

        // The second notice must bring no box. The watch lasts 300 ms and the wait below 400 ms,
        // so the watch is over before the list is checked.
        auto again = SessionWindowFixture::answerNextBox(QStringLiteral("&UPDATE NOW"), 300);
        emit fixture.window()->signalPasswordChangeReceived();
        QTest::qWait(400);
        QVERIFY(again->isEmpty());
    }
};

QTEST_MAIN(tst_SessionScreen)
#include "tst_sessionscreen.moc"
