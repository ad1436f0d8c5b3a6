// Messages on the session screen of the real main window (account B, logged
// in through the loopback server) with account A as a second program
// (pelto-script with a HOME of its own): A's text and attachments reach B's
// list at a check, B opens one and it vanishes at its destruct time, B's
// reply sent with Return reaches A exactly; the network indicator and a
// re-send from the message menu around a server restart.

#include "ScriptPeer.h"

#include "testlib/BoxAnswer.h"
#include "testlib/IdleLogoutStep.h"
#include "testlib/LinkedMediaMaker.h"
#include "testlib/ScreenGrab.h"

#include "db/PeltoClockLink.h"
#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "db/PeltoOutbox.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/AttachmentWidget.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/MessageMember.h"
#include "db/PeltoNotifyList.h"
#include "mainwindow/ScrLogin.h"
#include "session/PeltoTickSchedule.h"
#include "session/ScrSession.h"
#include "app/PeltoAppClock.h"
#include "app/PeltoAppClockWorker.h"
#include "app/PeltoSessionContext.h"
#include "app/PeltoUtil.h"
#include "testlib/SessionWindowFixture.h"
#include "testlib/TestSteadyClock.h"
#include "testlib/TestWallClock.h"
#include "forms/ui_ScrSession.h"

#include <QAction>
#include <QDateTime>
#include <QFileDialog>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString PeerId = QStringLiteral("amsg001");
const QString PeerPassword = QStringLiteral("Peer pass 1");
const QString FirstText = QStringLiteral("hello from A, with a document and a picture");
const QString ReplyText = QStringLiteral("B answers: all well here");
const QString ResentText = QStringLiteral("sent while the server was away");
const QString FailedText = QStringLiteral("this one stays unsent");
const QString DoomedText = QStringLiteral("deleted from the failure box");
const QString MenuText = QStringLiteral("a text for the menu");
const QString PickedText = QStringLiteral("this one goes in three seconds");
} // namespace

class tst_SessionMessages : public QObject
{
    Q_OBJECT

    SessionWindowFixture fixture;
    QTemporaryDir work;
    std::unique_ptr<ScriptPeer> peer;

    peltoMain *window() { return fixture.window(); }
    ScrSession *screen() { return fixture.session(); }
    Ui_ScrSession *ui() { return screen()->form(); }

    QString login() const { return ScriptPeer::loginLines(PeerId, PeerPassword); }

    // The messages of the open conversation, as rows.
    QList<MessageMember *> rows() { return fixture.messageRows(); }

    MessageMember *rowWithText(const QString &text)
    {
        for (MessageMember *row : rows()) {
            if (row->message() && row->message()->bodyText() == text)
                return row;
        }
        return nullptr;
    }

    // How many of the open conversation's messages (only the outgoing ones
    // with sentOnly) have the text. Unlike the count of all, it is not moved
    // by an earlier test's message that reaches its destruct time meanwhile.
    // sentOnly leaves an unopened incoming one unread: its text would open it.
    int convoMessagesWithText(const QString &text, bool sentOnly = false)
    {
        PeltoCore::PeltoConvo *convo = screen()->currentConvo();
        if (!convo)
            return -1;
        PeltoNotifyList *list = convo->messages();
        list->semaphore.acquire();
        int count = 0;
        for (PeltoDBObject *item : qAsConst(list->items)) {
            auto *message = dynamic_cast<PeltoCore::PeltoMessage *>(item);
            if (message && (!sentOnly || !message->isIncoming()))
                count += message->bodyText() == text ? 1 : 0;
        }
        list->semaphore.release();
        return count;
    }

    int sentWithText(const QString &text) { return convoMessagesWithText(text, true); }

    // A text file named .pdf in the work folder: neither picture, video nor
    // PDF. Its path, or empty when it cannot be written.
    QString writePlainNotes(const QString &name)
    {
        const QString path = work.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("plain notes, neither picture, video nor PDF\n") < 0)
            return QString();
        return path;
    }

    // A's script that finds B's message with the text among its conversation's.
    QString peerReads(const QString &text) const
    {
        return login()
               + QStringLiteral("check\nTEST check\ngetconvos\nTEST getconvos\nopenconvo 0\nTEST openconvo\n"
                                "set $i 0\nset $found 0\nwhiletrue\n  openmsg $(i)\n"
                                "  test $(message.inboxstate) == UNOPENED\n  iftrue\n    unlock $(i)\n"
                                "    openmsg $(i)\n  endif\n  test \"$(message.text)\" == \"%1\"\n  iftrue\n"
                                "    set $found 1\n  endif\n  incr $i\n  test $(i) < $(convo.msgs)\nendwhile\n"
                                "test $(found) == 1\nTEST A reads the text exactly\nlogout\n")
                     .arg(text);
    }

    bool typeAndReturn(const QString &text)
    {
        ui()->message->setFocus();
        QTest::keyClicks(ui()->message, text);
        QTest::keyClick(ui()->message, Qt::Key_Return);
        return true;
    }

    int convoMessageCount()
    {
        PeltoCore::PeltoConvo *convo = screen()->currentConvo();
        if (!convo)
            return -1;
        PeltoNotifyList *list = convo->messages();
        list->semaphore.acquire();
        const int count = list->items.size();
        list->semaphore.release();
        return count;
    }

    // The enabled entries of the message menu of the row, "" when none opens.
    QStringList menuOf(MessageMember *row)
    {
        ui()->lvMessages->setCurrentItem(row);
        ui()->lvMessages->viewport()->repaint();
        QStringList enabled;
        bool opened = false;
        QTimer::singleShot(50, this, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                opened = true;
                for (QAction *action : menu->actions()) {
                    if (!action->isSeparator() && action->isEnabled())
                        enabled.append(action->objectName());
                }
                menu->close();
            }
        });
        const QPoint inside = row->bubbleRect.center();
        screen()->onMessageContext(inside);
        QTest::qWait(100);
        return opened ? enabled : QStringList{QString()};
    }

    // The file chooser of the paperclip, driven by keys: the path typed into
    // its file name field and Return pressed there. The chooser closes on the
    // press; the release is the caller's, as the key goes up after that.
    // False when no chooser came.
    bool chooseWithKeys(const QString &path)
    {
        bool chosen = false;
        auto *poll = new QTimer(this);
        QObject::connect(poll, &QTimer::timeout, this, [&, poll] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            auto *field = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!field || !field->isVisible())
                return;
            poll->stop();
            field->setFocus();
            QTest::keyClicks(field, path);
            // The whole name is typed: the completer's list has nothing to add.
            if (QWidget *list = QApplication::activePopupWidget())
                list->hide();
            chosen = true;
            QTest::keyPress(field, Qt::Key_Return);
        });
        poll->start(10);
        QTest::mouseClick(ui()->attachmentButton, Qt::LeftButton);
        delete poll;
        return chosen;
    }

    // Answers the next message box with Escape, as a user does: the key goes
    // down and up in the box. Its text goes into the list.
    std::shared_ptr<QStringList> escapeNextBox()
    {
        auto texts = std::make_shared<QStringList>();
        auto *poll = new QTimer(&answerers());
        QObject::connect(poll, &QTimer::timeout, poll, [texts, poll] {
            peltoMessageBox *box = openBox();
            if (!box)
                return;
            poll->stop();
            poll->deleteLater();
            texts->append(box->textLabel.text());
            QTest::keyClick(box, Qt::Key_Escape);
        });
        poll->start(5);
        return texts;
    }

    // A held Return's repeats reaching the compose box, each a release and a
    // press of one time: marked as repeats, or not, as the window system
    // sends them when it cannot tell.
    void returnRepeats(int count, bool marked)
    {
        static ulong time = 1000;
        for (int i = 0; i < count; ++i) {
            time += 33;
            for (QEvent::Type type : {QEvent::KeyRelease, QEvent::KeyPress}) {
                QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), marked);
                key.setTimestamp(time);
                QApplication::sendEvent(ui()->message, &key);
            }
        }
    }

private slots:
    void initTestCase()
    {
        installLinkedMediaMaker();
        QVERIFY(work.isValid());
        QVERIFY2(fixture.setUp(QStringLiteral("bmsg001"), QStringLiteral("B pass word 1")), qPrintable(fixture.failure()));
        peer = std::make_unique<ScriptPeer>(work.path() + QStringLiteral("/peer"), fixture.server());
        const ScriptPeer::Run registered = peer->registerAccount(PeerId, PeerPassword);
        QVERIFY2(ScriptPeer::registered(registered), qPrintable(registered.report()));
    }

    void cleanup()
    {
        stopAnswering();
        peltoMessageBox::closeAll();
    }

    void cleanupTestCase() { fixture.tearDown(); }

    // A sends a text with a PDF and a picture that destruct 3 s after they are
    // opened; B's list shows the conversation and the message after a check.
    void peerMessageReachesTheList()
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(0x20, 0x80, 0xc0));
        const QString picturePath = work.filePath(QStringLiteral("picture.png"));
        QVERIFY(picture.save(picturePath));
        const QString pdf = qEnvironmentVariable("PELTO_SOURCE_DIR") + QStringLiteral("/tests/script/scripts/session/sample.pdf");
        const ScriptPeer::Run sent = peer->run(
            login()
            + QStringLiteral("validate %1\nTEST validate B\nfindconvo\nadduser %1\nfind\nTEST find\n"
                             "msgtext %2\nattach %3\nTEST attach the PDF\nattach %4\nTEST attach the picture\n"
                             "msgttl 3\nnewmsg\nTEST newmsg\nsend\nTEST send\nlogout\n")
                  .arg(fixture.userId(), FirstText, pdf, picturePath));
        QVERIFY2(sent.allPassed(7), qPrintable(sent.report()));

        // B's next check brings it.
        QVERIFY(fixture.checkUntilConvos(1));
        fixture.openConvoRow(ui()->lvConvos->item(0));
        QTRY_VERIFY_WITH_TIMEOUT(rows().size() == 1, 20000);
        QCOMPARE(ui()->contentStack->currentWidget(), ui()->messagesPage);
        MessageMember *row = rows().first();
        QVERIFY(row->message()->isIncoming());
        QCOMPARE(row->message()->openState(), 1);
        QVERIFY(ui()->msgTo1->isVisible());
        QVERIFY(!ui()->msgTo3->isVisible());
        QVERIFY(!ui()->msgToInf->isVisible());
        // The members are the sender alone, as on A's side: B is not one of
        // them, in the list row or in the header.
        auto *convoRow = static_cast<ConvoMember *>(ui()->lvConvos->item(0));
        auto *convo = static_cast<PeltoCore::PeltoConvo *>(convoRow->object);
        QCOMPARE(convo->memberIds(), QStringList{PeerId});
        ui()->lvConvos->viewport()->repaint();
        QCOMPARE(convoRow->memberCount, 1u);
        QCOMPARE(ui()->msgTo1->text(), PeerId);
        QVERIFY(!ui()->msgTo2->isVisible());
        QVERIFY(ScreenGrab::save(screen(), QStringLiteral("ScrSession"), QStringLiteral("messagesPage"),
                                 QStringLiteral("received-one-to-one")) > 8);
    }

    // Clicking unlocks it (text and two attachments shown); at its time it
    // leaves B's list.
    void openedMessageVanishesAtItsTime()
    {
        MessageMember *row = rows().value(0);
        QVERIFY(row);
        // A mouse click on the bubble, where the list last drew it.
        QListWidget *list = ui()->lvMessages;
        list->scrollToItem(row);
        list->viewport()->repaint();
        QVERIFY(!row->bubbleRect.isEmpty());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row->bubbleRect.center());
        QTRY_COMPARE_WITH_TIMEOUT(row->message()->openState(), 2, 10000);
        QCOMPARE(row->message()->bodyText(), FirstText);
        QCOMPARE(row->message()->attachments().size(), 2);
        // The row shows the opened message: its text and one icon per
        // attachment in the order A attached them (the PDF, then the picture).
        QTRY_COMPARE_WITH_TIMEOUT(row->attachmentCount, 2, 10000);
        QCOMPARE(row->attachmentKinds[0], 5);
        QCOMPARE(row->attachmentKinds[1], 2);
        QCOMPARE(row->attachmentKinds[2], -1);
        ui()->lvMessages->doItemsLayout();
        QVERIFY(ScreenGrab::save(screen(), QStringLiteral("ScrSession"), QStringLiteral("messagesPage"),
                                 QStringLiteral("attachments")) > 8);
        QVERIFY(!row->attachmentRects[0].isEmpty());
        QVERIFY(!row->attachmentRects[1].isEmpty());
        QVERIFY(!row->attachmentRects[0].intersects(row->attachmentRects[1]));
        // The destruct time runs on the application clock: moved past it.
        PeltoAppClockWorker *clock = PeltoClockLink::clock();
        QVERIFY(clock);
        QMetaObject::invokeMethod(clock, "setcurrenttime", Qt::QueuedConnection,
                                  Q_ARG(qint64, clock->currentTime.load() + 10));
        QTRY_VERIFY_WITH_TIMEOUT(rows().isEmpty(), 15000);
    }

    // The open conversation's activity is in server time: with the machine's
    // clock 30 s ahead (the application clock true) the session tick spaces
    // its checks as on a true clock, every tick while the conversation is
    // active, and 20 s after its last message every third one.
    void checksOfTheOpenConversationOnAClockAhead_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QList<int>>("checkedTicks");
        QTest::newRow("a message now") << qint64(0) << QList<int>{1, 2, 3, 4, 5, 6};
        QTest::newRow("a message 20 s ago") << qint64(20) << QList<int>{3, 6};
    }
    void checksOfTheOpenConversationOnAClockAhead()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QList<int>, checkedTicks);
        PeltoCore::PeltoConvo *convo = screen()->currentConvo();
        QVERIFY(convo);
        // No check under way (one reads as 60000); none starts before the
        // end, as the event loop does not run meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(window()->secondsSinceConvoActivity() != PeltoTickSchedule::CheckRunning, 20000);
        const qint32 kept = convo->lastTimestamp.load();
        auto restore = qScopeGuard([&] { convo->lastTimestamp.store(kept); });
        const auto ticked = [&] {
            // As after a check: the period is 3 and the counter at its start.
            PeltoTickSchedule schedule{0, 3};
            QList<int> at;
            for (int tick = 1; tick <= 6; ++tick) {
                if (schedule.tick(window()->secondsSinceConvoActivity()))
                    at.append(tick);
            }
            return at;
        };
        convo->lastTimestamp.store(qint32(PeltoClockLink::currentTime() - secondsAgo));
        const unsigned onTrue = window()->secondsSinceConvoActivity();
        QVERIFY2(onTrue >= secondsAgo && onTrue <= secondsAgo + 2, qPrintable(QString::number(onTrue)));
        QCOMPARE(ticked(), checkedTicks);
        TestWallClock::Shifted ahead(30);
        QCOMPARE(ticked(), checkedTicks);
        const unsigned onAhead = window()->secondsSinceConvoActivity();
        QVERIFY2(onAhead >= onTrue && onAhead <= onTrue + 2, qPrintable(QString::number(onAhead)));
    }

    // B types a reply and presses Return; A reads exactly that text.
    void replyWithReturnReachesThePeer()
    {
        QVERIFY(typeAndReturn(ReplyText));
        QVERIFY(ui()->message->toPlainText().isEmpty());
        MessageMember *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = rowWithText(ReplyText)) != nullptr, 10000);
        auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(row->message());
        QVERIFY(outbox);
        QTRY_VERIFY_WITH_TIMEOUT(!outbox->localMsgId().isEmpty(), 30000);
        const ScriptPeer::Run read = peer->run(peerReads(ReplyText));
        QVERIFY2(read.allPassed(5), qPrintable(read.report()));
    }

    // The account's default is one day; on this login the default
    // destruction page was never shown. The compose slider moved to 3 s
    // sends the message with 3 s.
    void pickedDestructTimeIsSent()
    {
        PeltoSessionContext *context = PeltoSessionContext::current();
        QVERIFY(context);
        QCOMPARE(context->defaultTtl(), 86400);
        // The page's slider was never set: it stands on its first step, 3 s.
        QCOMPARE(screen()->defaultDestructTime(), 3);
        PeltoCore::PeltoConvo *convo = screen()->currentConvo();
        QVERIFY(convo);
        auto followDefault = qScopeGuard([&] {
            screen()->setComposeDestructTime(-1);
            convo->destructTime = -1;
            convo->modified = true;
            convo->save();
        });
        QCOMPARE(screen()->chosenDestructTime(), -1);
        ui()->msgDestructSlider->setValue(PeltoUtil::destructTimerIndex(3));
        QCOMPARE(PeltoUtil::destructTimerSeconds(ui()->msgDestructSlider->value()), 3);
        QCOMPARE(screen()->chosenDestructTime(), 3);
        QVERIFY(typeAndReturn(PickedText));
        MessageMember *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = rowWithText(PickedText)) != nullptr, 10000);
        auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(row->message());
        QVERIFY(outbox);
        QCOMPARE(outbox->ottl, 3);
        QTRY_VERIFY_WITH_TIMEOUT(!outbox->localMsgId().isEmpty(), 30000);
    }

    // With the server down the indicator turns red and the send fails into
    // the send-failure box; back up, the re-send from the message menu
    // delivers it and the indicator says "Connected".
    void serverDownAndBack()
    {
        const int port = fixture.server()->port();
        fixture.server()->stop();
        // Back up whatever happens here: the later tests need the server.
        bool restarted = false;
        auto restart = qScopeGuard([&] {
            if (!restarted)
                fixture.server()->start({QStringLiteral("--port"), QString::number(port)});
        });
        // Each box is answered while another row is selected: Delete removes
        // the message that failed, not the selected one. A new box replaces
        // one still open, so each message goes once the last box is answered.
        const QStringList texts = {ResentText, FailedText, DoomedText};
        const QStringList answers = {QStringLiteral("&OK"), QStringLiteral("&OK"), QStringLiteral("&Delete")};
        QList<SeenBox> seen;
        for (int i = 0; i < texts.size(); ++i) {
            auto one = answerBoxes({answers.at(i)},
                                   [this](peltoMessageBox *) { ui()->lvMessages->setCurrentItem(rowWithText(ReplyText)); },
                                   60000);
            QVERIFY(typeAndReturn(texts.at(i)));
            QTRY_COMPARE_WITH_TIMEOUT(one->size(), 1, 60000);
            seen.append(one->first());
        }
        QTRY_VERIFY(!rowWithText(DoomedText));
        QVERIFY(rowWithText(ReplyText));
        QVERIFY(seen.first().buttons.contains(QStringLiteral("&Delete")));
        QTRY_COMPARE_WITH_TIMEOUT(ui()->statusDisplay->text(), QStringLiteral("No internet connection"), 10000);
        QVERIFY(ui()->statusDisplay->isVisible());
        QVERIFY(ui()->statusDisplay->styleSheet().contains(QStringLiteral("#ef443b")));
        MessageMember *row = rowWithText(ResentText);
        QVERIFY(row);
        auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(row->message());
        QVERIFY(outbox && outbox->localMsgId().isEmpty());
        QVERIFY(ScreenGrab::save(screen(), QStringLiteral("ScrSession"), QStringLiteral("messagesPage"),
                                 QStringLiteral("offline")) > 8);

        restarted = true;
        QVERIFY(fixture.server()->start({QStringLiteral("--port"), QString::number(port)}));
        ui()->lvMessages->setCurrentItem(row);
        ui()->actResendMessage->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!outbox->localMsgId().isEmpty(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(ui()->statusDisplay->text(), QStringLiteral("Connected"), 10000);
        QVERIFY(ui()->statusDisplay->styleSheet().contains(QStringLiteral("#69bd45")));
        const ScriptPeer::Run read = peer->run(peerReads(ResentText));
        QVERIFY2(read.allPassed(5), qPrintable(read.report()));
    }

    // Return sends; Shift+Return and Ctrl+Return break the line; a blank box
    // without attachment sends nothing and takes no line break.
    void composeKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("left");
        QTest::newRow("Return sends") << "keys one" << int(Qt::NoModifier) << true << "";
        QTest::newRow("Enter of the keypad sends") << "keys two" << int(Qt::KeypadModifier) << true << "";
        QTest::newRow("Shift+Return breaks the line") << "keys three" << int(Qt::ShiftModifier) << false << "keys three\n";
        QTest::newRow("Ctrl+Return starts a paragraph") << "keys four" << int(Qt::ControlModifier) << false
                                                        << "keys four\n";
        QTest::newRow("blank box") << "   " << int(Qt::NoModifier) << false << "   ";
        QTest::newRow("empty box") << "" << int(Qt::NoModifier) << false << "";
    }
    void composeKeys()
    {
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(bool, sent);
        QFETCH(QString, left);
        ui()->message->clear();
        ui()->message->setFocus();
        QTest::keyClicks(ui()->message, text);
        // Counted by text: an earlier test's message (one of 3 s) may reach
        // its destruct time meanwhile.
        const int before = sentWithText(text);
        const int beforeAll = convoMessageCount();
        const Qt::Key key = modifiers == int(Qt::KeypadModifier) ? Qt::Key_Enter : Qt::Key_Return;
        QTest::keyClick(ui()->message, key, Qt::KeyboardModifiers(modifiers));
        if (sent)
            QCOMPARE(sentWithText(text), before + 1);
        else
            QVERIFY(convoMessageCount() <= beforeAll);
        QCOMPARE(ui()->message->toPlainText(), left);
        ui()->message->clear();
    }

    // The limit and the counter count the characters typed (a line break is
    // one): 1,499 go, 1,500 give "Message too long" and stay in the box. The
    // counter shows from 1,200 in orange, and in #f39200 once the text is
    // too long to send. The box hands a text that fits over and empties.
    void messageLengthLimit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("sent");
        const QString orange = QStringLiteral("color: orange;");
        QTest::newRow("1199, no counter") << QString(1199, QLatin1Char('a')) << QString() << QString() << true;
        QTest::newRow("1200, orange") << QString(1200, QLatin1Char('b')) << "1200" << orange << true;
        QTest::newRow("1499, the longest") << QString(1499, QLatin1Char('c')) << "1499" << orange << true;
        QTest::newRow("1499 on two lines") << QString(749, QLatin1Char('d')) + QLatin1Char('\n') + QString(749, QLatin1Char('e'))
                                           << "1499" << orange << true;
        QTest::newRow("1500, too long") << QString(1500, QLatin1Char('f')) << "1500" << "color: #f39200;" << false;
        QTest::newRow("1500 on two lines") << QString(750, QLatin1Char('g')) + QLatin1Char('\n') + QString(749, QLatin1Char('h'))
                                           << "1500" << "color: #f39200;" << false;
    }
    void messageLengthLimit()
    {
        QFETCH(QString, text);
        QFETCH(QString, counter);
        QFETCH(QString, colour);
        QFETCH(bool, sent);
        auto empty = qScopeGuard([this] { screen()->resetComposer(); });
        ui()->message->setPlainText(text);
        QCOMPARE(ui()->tach->isHidden(), counter.isEmpty());
        if (!counter.isEmpty()) {
            QCOMPARE(ui()->tach->text(), counter);
            QCOMPARE(ui()->tach->styleSheet(), colour);
        }
        // Handing the text over empties the box only when it can go.
        QCOMPARE(screen()->takeMessageText(), text);
        QCOMPARE(ui()->message->toPlainText(), sent ? QString() : text);
        ui()->message->setPlainText(text);

        auto seen = answerNextBox(QStringLiteral("&Dismiss"));
        ui()->message->setFocus();
        QTest::keyClick(ui()->message, Qt::Key_Return);
        QCOMPARE(convoMessagesWithText(text), sent ? 1 : 0);
        if (sent) {
            QVERIFY(ui()->message->toPlainText().isEmpty());
            QVERIFY(ui()->tach->isHidden());
            QCOMPARE(seen->size(), 0);
        } else {
            QTRY_COMPARE(seen->size(), 1);
            QCOMPARE(seen->first().text, QStringLiteral("Message too long"));
            QCOMPARE(ui()->message->toPlainText(), text);
        }
    }

    // Attachments share less than 5,000,000 bytes; a full set of slots
    // refuses a fourth; a file whose bytes are of no known type is refused
    // before anything is sent and the text stays.
    void attachmentLimits()
    {
        auto pdfOfSize = [this](const QString &name, int size) {
            QByteArray bytes("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
            bytes.append(QByteArray(size - bytes.size(), ' '));
            const QString path = work.filePath(name);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            return path;
        };
        QVERIFY(screen()->attachFile(pdfOfSize(QStringLiteral("one.pdf"), 2000000)));
        QVERIFY(screen()->attachFile(pdfOfSize(QStringLiteral("two.pdf"), 2999999)));
        QCOMPARE(screen()->attachmentsSendSize(), 4999999);
        QVERIFY(ui()->message->placeholderText().contains(QStringLiteral("press ENTER to send")));
        auto seen = answerNextBox(QStringLiteral("&Ok"));
        QVERIFY(screen()->attachFile(pdfOfSize(QStringLiteral("three.pdf"), 1)));
        QTRY_COMPARE(seen->size(), 1);
        QVERIFY(seen->first().text.startsWith(QStringLiteral("The size of the attachment(s) is too large")));
        QVERIFY(screen()->attachmentWidget(2)->isEmptySlot());
        screen()->resetCaptureArea();
        QCOMPARE(screen()->attachmentsSendSize(), 0);

        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::red);
        for (int i = 0; i < 3; ++i)
            QVERIFY(screen()->addImageAttachment(picture));
        QVERIFY(!screen()->addImageAttachment(picture));
        QVERIFY(!ui()->snapshotButton->isEnabled());
        screen()->resetCaptureArea();

        const QString notes = writePlainNotes(QStringLiteral("notes.pdf"));
        QVERIFY(!notes.isEmpty());
        QVERIFY(screen()->attachFile(notes));
        QVERIFY(!screen()->attachmentWidget(0)->isEmptySlot());
        // Counted by text: an earlier test's 3 s message may leave meanwhile.
        const int before = convoMessagesWithText(QStringLiteral("with notes"));
        auto refused = answerNextBox(QStringLiteral("&Dismiss"));
        ui()->message->setPlainText(QStringLiteral("with notes"));
        ui()->message->setFocus();
        QTest::keyClick(ui()->message, Qt::Key_Return);
        QTRY_COMPARE(refused->size(), 1);
        QVERIFY(refused->first().text.contains(QStringLiteral("cannot be sent")));
        QCOMPARE(convoMessagesWithText(QStringLiteral("with notes")), before);
        QCOMPARE(ui()->message->toPlainText(), QStringLiteral("with notes"));
        QVERIFY(!screen()->attachmentWidget(0)->isEmptySlot());
        screen()->resetComposer();
    }

    // A send refused for its attachment, then the paperclip: the file name
    // typed and Return pressed in the chooser, which closes on the press.
    // The release reaches the compose box, which never saw the press: nothing
    // is sent, no box shows, and the text (and a chosen picture) stay. Held,
    // the key's repeats reach the box first, marked as such or not: they send
    // nothing either. A Return of the box's own sends it all afterwards.
    void returnReleasedAfterTheChooser_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("repeats");
        QTest::newRow("document chosen") << "letter.docx" << false << "";
        QTest::newRow("picture chosen") << "photo.png" << true << "";
        QTest::newRow("document chosen, Return held") << "letter.docx" << false << "marked";
        QTest::newRow("picture chosen, Return held") << "photo.png" << true << "marked";
        QTest::newRow("document chosen, held, repeats unmarked") << "letter.docx" << false << "unmarked";
        QTest::newRow("picture chosen, held, repeats unmarked") << "photo.png" << true << "unmarked";
    }
    void returnReleasedAfterTheChooser()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, picture);
        QFETCH(QString, repeats);
        auto empty = qScopeGuard([this] { screen()->resetComposer(); });
        const QString text = QStringLiteral("only when asked: %1 %2").arg(chosen, repeats);
        const QString notes = writePlainNotes(QStringLiteral("plain-notes.pdf"));
        QVERIFY(!notes.isEmpty());
        const QString path = work.filePath(chosen);
        if (picture) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(QColor(0x30, 0xa0, 0x50));
            QVERIFY(image.save(path));
        } else {
            QFile document(path);
            QVERIFY(document.open(QIODevice::WriteOnly));
            document.write(QByteArray("PK\x03\x04", 4) + QByteArray(60, '\0'));
        }
        screen()->resetComposer();

        // The text file named .pdf goes in through the chooser.
        QVERIFY(chooseWithKeys(notes));
        QTest::keyRelease(ui()->message, Qt::Key_Return);
        QVERIFY(!screen()->attachmentWidget(0)->isEmptySlot());
        QCOMPARE(sentWithText(text), 0);

        // The send is refused; Escape closes the notice.
        ui()->message->setFocus();
        QTest::keyClicks(ui()->message, text);
        auto refused = escapeNextBox();
        QTest::keyClick(ui()->message, Qt::Key_Return);
        QTRY_COMPARE(refused->size(), 1);
        QVERIFY(refused->first().contains(QStringLiteral("cannot be sent")));
        QCOMPARE(ui()->message->toPlainText(), text);
        screen()->attachmentWidget(0)->removeAction()->trigger();
        QVERIFY(screen()->attachmentWidget(0)->isEmptySlot());

        // The chooser closes on the Return press; the release comes after.
        auto later = answerNextBox(QStringLiteral("&Dismiss"), 20000);
        QVERIFY(chooseWithKeys(path));
        if (!repeats.isEmpty())
            returnRepeats(3, repeats == QLatin1String("marked"));
        // A box it opened would be answered before the release returns.
        QTest::keyRelease(ui()->message, Qt::Key_Return);
        QCOMPARE(later->size(), 0);
        QCOMPARE(sentWithText(text), 0);
        QCOMPARE(ui()->message->toPlainText(), text);
        QCOMPARE(!screen()->attachmentWidget(0)->isEmptySlot(), picture);

        // The user's own Return sends.
        ui()->message->setFocus();
        QTest::keyClick(ui()->message, Qt::Key_Return);
        QVERIFY(ui()->message->toPlainText().isEmpty());
        QTRY_COMPARE(sentWithText(text), 1);
        MessageMember *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = rowWithText(text)) != nullptr, 10000);
        auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(row->message());
        QVERIFY(outbox);
        QTRY_VERIFY_WITH_TIMEOUT(!outbox->localMsgId().isEmpty(), 30000);
        QCOMPARE(row->message()->attachments().size(), picture ? 1 : 0);
    }

    // A release sends only when it ends the press the compose box saw. Held,
    // the key repeats (a release and a press each time): one send, when it
    // is let go. A box opened and answered with Escape, or the keys taken by
    // another widget, while Return is down: its release sends nothing. A
    // refused send takes the press: a lone release after it tries nothing.
    void releaseBelongsToItsPress_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("sent");
        QTest::newRow("held, the key repeats") << "repeats" << true;
        QTest::newRow("a box answered with Escape") << "box" << false;
        QTest::newRow("the keys went to the message list") << "focus" << false;
        QTest::newRow("a refused send, then a lone release") << "refused" << false;
    }
    void releaseBelongsToItsPress()
    {
        QFETCH(QString, between);
        QFETCH(bool, sent);
        auto empty = qScopeGuard([this] { screen()->resetComposer(); });
        screen()->resetComposer();
        const QString text = QStringLiteral("a release of its own: %1").arg(between);
        ui()->message->setFocus();
        QTest::keyClicks(ui()->message, text);
        std::shared_ptr<QStringList> boxes;
        if (between == QLatin1String("refused")) {
            const QString notes = writePlainNotes(QStringLiteral("lone-notes.pdf"));
            QVERIFY(!notes.isEmpty());
            QVERIFY(screen()->attachFile(notes));
            boxes = escapeNextBox();
            QTest::keyClick(ui()->message, Qt::Key_Return);
            QTRY_COMPARE(boxes->size(), 1);
            // Any further box is the lone release's doing.
            boxes = escapeNextBox();
            QTest::keyRelease(ui()->message, Qt::Key_Return);
            QCOMPARE(boxes->size(), 0);
            QCOMPARE(sentWithText(text), 0);
            QCOMPARE(ui()->message->toPlainText(), text);
            return;
        }

        QTest::keyPress(ui()->message, Qt::Key_Return);
        if (between == QLatin1String("repeats")) {
            returnRepeats(3, true);
        } else if (between == QLatin1String("box")) {
            boxes = escapeNextBox();
            screen()->showError(QStringLiteral("a notice while Return is down"));
            QCOMPARE(boxes->size(), 1);
        } else if (between == QLatin1String("focus")) {
            QApplication::setActiveWindow(screen()->window());
            ui()->lvMessages->setFocus();
            QTRY_VERIFY(!ui()->message->hasFocus());
            ui()->message->setFocus();
            QTRY_VERIFY(ui()->message->hasFocus());
        }
        QCOMPARE(sentWithText(text), 0);
        QCOMPARE(ui()->message->toPlainText(), text);
        QTest::keyRelease(ui()->message, Qt::Key_Return);
        QCOMPARE(sentWithText(text), sent ? 1 : 0);
        QCOMPARE(ui()->message->toPlainText(), sent ? QString() : text);
    }

    // The message menu offers what the message's state allows, and nothing
    // for a message still in the send queue.
    void messageMenuByState()
    {
        const ScriptPeer::Run sent = peer->run(
            login() + QStringLiteral("getconvos\nTEST getconvos\nopenconvo 0\nTEST openconvo\nmsgtext %1\n"
                                     "msgttl 600\nnewmsg\nTEST newmsg\nsend\nTEST send\nlogout\n")
                          .arg(MenuText));
        QVERIFY2(sent.allPassed(5), qPrintable(sent.report()));
        MessageMember *incoming = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            window()->refreshStart();
            for (MessageMember *row : rows()) {
                if (row->message()->isIncoming())
                    incoming = row;
            }
            return incoming != nullptr;
        }, 30000));
        const QStringList unopened{"actDeleteMessage", "actUnlockMessaage"};
        const QStringList opened{"actCopyMessage", "actDeleteMessage"};
        if (incoming->message()->openState() == 1) {
            QCOMPARE(menuOf(incoming), unopened);
            screen()->onMessageClicked(incoming);
            QTRY_COMPARE_WITH_TIMEOUT(incoming->message()->openState(), 2, 10000);
        }
        QCOMPARE(incoming->message()->bodyText(), MenuText);
        QCOMPARE(menuOf(incoming), opened);

        MessageMember *delivered = rowWithText(ReplyText);
        QVERIFY(delivered);
        QCOMPARE(menuOf(delivered), (QStringList{"actCopyMessage", "actDeleteMessage"}));

        MessageMember *failed = rowWithText(FailedText);
        QVERIFY(failed);
        QCOMPARE(menuOf(failed),
                 (QStringList{"actCopyMessage", "actDeleteMessage", "actResendMessage", "actShowErrors"}));

        auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(failed->message());
        outbox->sending = true;
        QCOMPARE(menuOf(failed), QStringList{QString()});
        outbox->sending = false;
    }

    // Each conversation keeps its unsent text and destruct time: switching
    // away and back restores them.
    void draftsPerConversation()
    {
        ScriptPeer third(work.path() + QStringLiteral("/third"), fixture.server());
        const ScriptPeer::Run sent = third.run(
            QStringLiteral("set $userid cmsg001\nset $password \"%1\"\nregister\nlogin\nTEST login of C\n"
                           "validate %2\nfindconvo\nadduser %2\nfind\nTEST find\nmsgtext from C\nnewmsg\nsend\n"
                           "TEST send\nlogout\n")
                .arg(PeerPassword, fixture.userId()));
        QVERIFY2(sent.allPassed(3), qPrintable(sent.report()));
        QVERIFY(fixture.checkUntilConvos(2));

        auto rowOf = [this](const QString &peer) -> QListWidgetItem * {
            for (int i = 0; i < ui()->lvConvos->count(); ++i) {
                auto *row = dynamic_cast<ConvoMember *>(ui()->lvConvos->item(i));
                auto *convo = row ? static_cast<PeltoCore::PeltoConvo *>(row->object) : nullptr;
                if (convo && convo->memberIds().contains(peer))
                    return row;
            }
            return nullptr;
        };
        QListWidgetItem *withA = rowOf(PeerId);
        QListWidgetItem *withC = rowOf(QStringLiteral("cmsg001"));
        QVERIFY(withA && withC);

        fixture.openConvoRow(withA);
        QTRY_COMPARE(screen()->currentConvo(), static_cast<PeltoCore::PeltoConvo *>(static_cast<ConvoMember *>(withA)->object));
        ui()->message->setPlainText(QStringLiteral("draft for A"));
        ui()->msgDestructSlider->setValue(5);
        const int chosenForA = screen()->chosenDestructTime();
        QVERIFY(chosenForA > 0);

        fixture.openConvoRow(withC);
        QTRY_COMPARE(screen()->currentConvo(), static_cast<PeltoCore::PeltoConvo *>(static_cast<ConvoMember *>(withC)->object));
        QVERIFY(ui()->message->toPlainText().isEmpty());
        ui()->message->setPlainText(QStringLiteral("draft for C"));

        fixture.openConvoRow(withA);
        QTRY_COMPARE(ui()->message->toPlainText(), QStringLiteral("draft for A"));
        QCOMPARE(screen()->chosenDestructTime(), chosenForA);
        QCOMPARE(ui()->msgDestructSlider->value(), 5);
        fixture.openConvoRow(withC);
        QTRY_COMPARE(ui()->message->toPlainText(), QStringLiteral("draft for C"));
        fixture.openConvoRow(withA);
        QTRY_COMPARE(ui()->message->toPlainText(), QStringLiteral("draft for A"));
        ui()->message->clear();
    }

    // Collapsed to the conversation column and back.
    void collapseAndExpand()
    {
        screen()->resize(900, 640);
        QVERIFY(screen()->isExpanded());
        ui()->collapseButton->click();
        QVERIFY(!screen()->isExpanded());
        QCOMPARE(screen()->width(), 225);
        QVERIFY(!ui()->contentStack->isVisible());
        QVERIFY(!(screen()->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(ScreenGrab::save(screen(), QStringLiteral("ScrSession"), QStringLiteral("centralwidget"),
                                 QStringLiteral("collapsed")) > 4);
        ui()->collapseButton->click();
        QVERIFY(screen()->isExpanded());
        QCOMPARE(screen()->width(), 900);
        QVERIFY(ui()->contentStack->isVisible());
    }

    // The file dialog blocks the inactivity logout while it runs, however
    // long; the ticks during it renew the activity time. (Which idle times
    // log out is the tick schedule's table.)
    void fileDialogHoldsOffTheIdleLogout()
    {
        TestSteadyClock clock;
        QSignalSpy loggingOut(window(), &peltoMain::loggingout);
        screen()->setAutoLogoff(300);
        clock.advance(300);
        screen()->status();
        QVERIFY(loggingOut.isEmpty());

        bool dialogSeen = false;
        bool blockedMeanwhile = false;
        QTimer::singleShot(50, this, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            dialogSeen = dialog != nullptr;
            blockedMeanwhile = ScrSession::logoutBlocked;
            clock.advance(5000);
            screen()->status();
            if (dialog)
                dialog->reject();
        });
        screen()->onAttachmentButtonClicked();
        QVERIFY(dialogSeen);
        QVERIFY(blockedMeanwhile);
        QVERIFY(loggingOut.isEmpty());
        QVERIFY(!ScrSession::logoutBlocked);

        clock.advance(300);
        screen()->status();
        QVERIFY(loggingOut.isEmpty());

        // One second more is past the interval. (Last: it logs out.)
        oneIdleSecondMoreLogsOut(window(), screen(), clock);
    }
};

QTEST_MAIN(tst_SessionMessages)
#include "tst_sessionmessages.moc"
