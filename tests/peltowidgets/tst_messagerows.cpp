// The message rows and their delegate on real stored messages (a real core
// session and encrypted database), with the clock set by the test: what each
// kind of row shows, which messages get a row, the order of the rows, the
// explosion, the clicks and the playback bar.

#include "MessagesTestSupport.h"

#include "app/PeltoGuiGlobals.h"
#include "app/PeltoUtil.h"
#include "media/ImageViewer.h"
#include "peltowidgets/ListConnector.h"
#include "peltowidgets/MessageDelegate.h"
#include "peltowidgets/MessageMember.h"
#include "peltowidgets/PeltoListHost.h"
#include "testlib/ScreenTestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace MessagesTest;
using PeltoCore::PeltoConvo;
using PeltoCore::PeltoInbox;
using PeltoCore::PeltoMessage;

using PeltoCore::PeltoUser;

namespace {

// Message times are offsets from this moment: now - 86400 is noon UTC on 9 March, now + 600 a
// message with ten minutes left.
constexpr qint64 now = 1710072000; // 2024-03-10 12:00:00 UTC

// Catches the links the list opens.
class UrlCatcher : public QObject
{
    Q_OBJECT
public slots:
    // Has to be a slot, since QDesktopServices calls the handler by its name, "open".
    void open(const QUrl &url) { urls << url; }

public:
    QList<QUrl> urls;
};

// A message list of 400 x 700 bound to a conversation.
struct MessageList
{
    // The conversation must outlive this object, which stays attached to its messages until the
    // destructor runs.
    explicit MessageList(PeltoConvo *convo)
    {
        widget.resize(400, 700);
        delegate = new MessageDelegate(&widget);
        delegate->attachList(convo->messages());
        // The walk hands rows over in time order; a bound list here is in
        // key order until sorted, and sorted rows are measured anew.
        widget.sortItems();
        delegate->invalidateAllRows();
        layOut();
    }
    // Detaches while the widget and its rows still exist; the members are destroyed only after
    // this body.
    ~MessageList() { delegate->detachList(); }
    // Shows the list, lets pending events run, forces the layout and then takes the picture that
    // pixel() reads. After a change that should be visible, call it again, or pixel() answers from
    // the old picture.
    void layOut()
    {
        widget.show();
        QCoreApplication::processEvents();
        widget.doItemsLayout();
        image = widget.viewport()->grab().toImage();
    }
    MessageMember *row(int i) const { return dynamic_cast<MessageMember *>(widget.item(i)); }
    // Null when the message has no row, so callers check the result before using it.
    MessageMember *rowOf(PeltoMessage *message) const
    {
        return dynamic_cast<MessageMember *>(delegate->rowMap.value(message));
    }
    // Takes viewport coordinates and scales them to the picture's own pixels: at a ratio of 2,
    // point (12, 15) is read at (24, 30).
    QColor pixel(int x, int y) const
    {
        const qreal ratio = image.devicePixelRatio();
        return image.pixelColor(int(x * ratio), int(y * ratio));
    }
    void click(const QPoint &at) { QTest::mouseClick(widget.viewport(), Qt::LeftButton, {}, at); }

    QListWidget widget;
    MessageDelegate *delegate;
    QImage image;
};

// Allows for smoothed edges and rounding: red from 220 up, green from 123 to 169 and blue below 40
// count as the orange accent.
bool isAccent(const QColor &c)
{
    return qAbs(c.red() - 0xf3) < 24 && qAbs(c.green() - 0x92) < 24 && c.blue() < 40;
}

} // namespace

class TestMessageRows : public QObject
{
    Q_OBJECT

private:
    PeltoConvo *freshConvo();

    // Records the calls the rows make on their host, together with the user last shown. init()
    // empties it before each test function and data row.
    RecordingHost host;
    std::unique_ptr<TestClock> clock;
    PeltoUser *alice = nullptr;
    PeltoUser *bob = nullptr;
    int convoCount = 0;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void attachmentKinds_data();
    void attachmentKinds();
    void countdownText_data();
    void countdownText();
    void fontSettingOutsideTheChoicesChangesNothing();
    void incomingRowKinds_data();
    void incomingRowKinds();
    void openingShowsTextAndCountdown();
    void outgoingStatus_data();
    void outgoingStatus();
    void senderLinesAndDateSeparators();
    void orderIsStrict();
    void onlyRecentlyPaintedRowsHoldLayouts();
    void acceptance_data();
    void acceptance();
    void deletedMessageExplodesAndLeaves();
    void warningIconShowsErrorsAndSelects();
    void avatarShowsSenderAndOutsideSelectsNothing();
    void pictureIconOpensViewerUntilRelease();
    void documentIconWritesPrivateFileEachTime();
    void linksOpen();
    void keyVerificationButtons();
    void playbackBar_data();
    void playbackBar();
};

// The counter makes a new conversation ID for each call, g-rows-1, g-rows-2 and so on, so messages
// of one test or data row do not turn up in the list of another.
PeltoConvo *TestMessageRows::freshConvo()
{
    return newConvo(QStringLiteral("g-rows-%1").arg(++convoCount), alice);
}

void TestMessageRows::initTestCase()
{
    initScreenTestResources();
    QVERIFY(openSession(QStringLiteral("messagerows")));
    clock.reset(new TestClock(now));
    // This clock stands still at now, even when a test moves the other one with clock->set(). The
    // constant needs no capture, so the lambda can also serve as a plain function pointer.
    ListMember::clockSeconds = [] { return now; };
    PeltoMessageHost::setHost(&host);
    alice = newUser(QStringLiteral("alice9876"));
    bob = newUser(QStringLiteral("bob98765"));
    QVERIFY(alice && bob);
}

// The host is a member of this object and is unregistered first, then the clock goes, and the
// session that the messages belong to is closed last.
void TestMessageRows::cleanupTestCase()
{
    PeltoMessageHost::setHost(nullptr);
    clock.reset();
    closeSession();
}

// Undoes what single tests change: one switches the feature flags off, another moves the clock,
// and several compare the recorded calls from an empty list.
void TestMessageRows::init()
{
    host.flags = PeltoMessageHost::KeyVerificationFeature;
    host.calls.clear();
    host.shownUser = nullptr;
    clock->set(now);
}

// The first character is not an attachment kind; the kinds follow it. A 0 or a letter ends them,
// so "1240" gives 2 and 4, and "12a5" gives only 2. With "12455" the repeated 5 is a fourth entry
// and is dropped.
void TestMessageRows::attachmentKinds_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QList<int>>("kinds");
    QTest::newRow("text only") << "10" << QList<int>();
    QTest::newRow("picture and video") << "1240" << QList<int>{2, 4};
    QTest::newRow("letter ends") << "12a5" << QList<int>{2};
    QTest::newRow("three at most") << "12455" << QList<int>{2, 4, 5};
    QTest::newRow("picture and PDF") << "125" << QList<int>{2, 5};
    QTest::newRow("key response video") << "34" << QList<int>{4};
    QTest::newRow("PDF and picture, padded") << "1520" << QList<int>{5, 2};
}

void TestMessageRows::attachmentKinds()
{
    QFETCH(QString, type);
    QFETCH(QList<int>, kinds);
    QCOMPARE(MessageMember::attachmentKindsOf(type), kinds);
    // The row shows one icon per kind: pictures, videos, anything else generic.
    PeltoInbox *message = openedInbox(QStringLiteral("kinds") + type, now - 60, now + 600, alice, QStringLiteral("hi"));
    message->type = type;
    MessageMember row(message, true);
    QCOMPARE(row.attachmentCount, kinds.size());
    // All three slots are checked, not just those in use: a slot beyond the count must hold null.
    // For "125" the slots are picture, generic, null.
    for (int i = 0; i < 3; ++i) {
        const QImage *expected = nullptr;
        if (i < kinds.size())
            expected = &messageListImages[kinds.at(i) == 2 ? MessageDelegate::PictureIcon
                                          : kinds.at(i) == 4 ? MessageDelegate::VideoIcon
                                                             : MessageDelegate::GenericIcon];
        QCOMPARE(row.attachmentIcons[i], expected);
    }
    // The message is deleted before the row goes out of scope, so the row must let go of it first.
    row.object = nullptr;
    delete message;
}

// 307 is 5 * 60 + 7, and 93784 is 86400 + 2 * 3600 + 3 * 60 + 4. Seconds are padded to two digits,
// the other fields are not.
void TestMessageRows::countdownText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("five minutes") << qint64(307) << "* 0d 0h 5m 07s";
    QTest::newRow("nothing left") << qint64(0) << "* 0d 0h 0m 00s";
    QTest::newRow("every field") << qint64(93784) << "* 1d 2h 3m 04s";
}

void TestMessageRows::countdownText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(MessageMember::countdownText(seconds), text);
}

// The choices are 0 to 2. The values just outside, 3 and -1, must leave the size of the last valid
// choice in place. The size is static and shared with the tests that follow, so the function ends
// on the middle choice.
void TestMessageRows::fontSettingOutsideTheChoicesChangesNothing()
{
    MessageMember::setFontSize(0);
    const int small = MessageMember::messageTextPointSize;
    MessageMember::setFontSize(3);
    QCOMPARE(MessageMember::messageTextPointSize, small);
    MessageMember::setFontSize(-1);
    QCOMPARE(MessageMember::messageTextPointSize, small);
    MessageMember::setFontSize(2);
    QVERIFY(MessageMember::messageTextPointSize > small);
    MessageMember::setFontSize(1);
}

// The state column holds either a negative marker or the time the message is due to be destroyed.
// A message with a body shows a lock at -13 and counts as expired at -3. The body decides as well:
// the same -13 without one asks for a download.
void TestMessageRows::incomingRowKinds_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("withBody");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QString>("decoded");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("image"); // -1 none
    QTest::addColumn<bool>("countdown");
    const int open = int(now + 600);
    QTest::newRow("no body yet") << "10" << -13 << false << false << "" << "<< NEEDS_DOWNLOAD >>" << -1 << true;
    QTest::newRow("locked") << "10" << -13 << true << false << "" << "" << int(MessageDelegate::LockImage) << false;
    QTest::newRow("expired") << "10" << -3 << true << false << "" << "<< EXPIRED >>" << -1 << true;
    QTest::newRow("deleted") << "10" << open << true << true << "" << "<< DELETED >>" << -1 << true;
    QTest::newRow("undecodable") << "10" << open << true << false << "" << "Decryption Error!" << -1 << true;
    // The line feed becomes the Unicode line separator, which breaks the line without starting a
    // new paragraph.
    QTest::newRow("text") << "10" << open << true << false << "Hello\nthere"
                          << QString("Hello") + QChar(0x2028) + "there" << -1 << true;
    QTest::newRow("voice clip") << "20" << open << true << false << "" << "" << int(MessageDelegate::VoiceImage)
                                << true;
    // An unknown first digit shows neither text nor image, even though the message has been
    // decoded to "x". It still counts down.
    QTest::newRow("unknown class") << "90" << open << true << false << "x" << "" << -1 << true;
}

void TestMessageRows::incomingRowKinds()
{
    QFETCH(QString, type);
    QFETCH(int, state);
    QFETCH(bool, withBody);
    QFETCH(bool, deleted);
    QFETCH(QString, decoded);
    QFETCH(QString, text);
    QFETCH(int, image);
    QFETCH(bool, countdown);
    PeltoInbox *message = inbox(QStringLiteral("kind-") + QTest::currentDataTag(), now - 60, state, alice, type,
                                withBody);
    // Deletion and decoded text are set before the row is made, because the row takes its text,
    // image and countdown from the message in its constructor.
    message->deleted = deleted;
    // An empty column leaves the message undecoded. For a text message that means the decryption
    // error; a voice clip shows its image all the same.
    if (!decoded.isEmpty()) {
        message->setDecoded(decoded, {}, true);
    }
    MessageMember row(message, true);
    QCOMPARE(row.messageText, text);
    // An image of -1 stands for a null pointer. Otherwise the addresses are compared, so the row
    // must point into the shared image table and not hold a copy.
    QCOMPARE(row.mediaImage, image < 0 ? nullptr : &messageListImages[image]);
    QCOMPARE(row.showCountdown, countdown);
    QCOMPARE(row.isVoiceClip, type == QLatin1String("20") && image >= 0);
    QVERIFY(row.isIncoming);
    row.object = nullptr;
    message->removeBodyFile();
    delete message;
}

// A locked row must turn into an open one in place: the same row object gets the text, loses the
// lock and starts to count down.
void TestMessageRows::openingShowsTextAndCountdown()
{
    PeltoConvo *convo = freshConvo();
    PeltoInbox *message = inbox(QStringLiteral("opening"), now - 30, -13, alice);
    convo->addMessage(message);
    MessageList list(convo);
    MessageMember *row = list.rowOf(message);
    QVERIFY(row);
    QCOMPARE(row->mediaImage, &messageListImages[MessageDelegate::LockImage]);
    QVERIFY(!row->showCountdown);
    // Opened: the countdown runs from the application clock.
    message->updateDestructTime(int(now + 307));
    message->setDecoded(QStringLiteral("now you see me"), {}, true);
    // The row learns of the change through this signal. The retry below allows for an update that
    // is not made at once.
    emit convo->messages()->changedItem(message);
    QTRY_COMPARE(row->messageText, QStringLiteral("now you see me"));
    QVERIFY(row->showCountdown);
    QVERIFY(!row->mediaImage);
    QCOMPARE(MessageMember::countdownText(message->secondsLeft()), QStringLiteral("* 0d 0h 5m 07s"));
    // Only the clock moves, not the message: 307 - 100 leaves 207 seconds, which is 3 minutes 27.
    // The time left is therefore worked out on each call and not stored.
    clock->set(now + 100);
    QCOMPARE(MessageMember::countdownText(message->secondsLeft()), QStringLiteral("* 0d 0h 3m 27s"));
}

// An empty status stands for a sent message, whose row shows the time of sending instead of a
// word.
void TestMessageRows::outgoingStatus_data()
{
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("sending");
    QTest::addColumn<bool>("withError");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("errors");
    QTest::newRow("sent") << true << false << false << "" << false;
    QTest::newRow("unsent") << false << false << false << "unsent" << false;
    QTest::newRow("unsent with errors") << false << false << true << "unsent" << true;
    QTest::newRow("sending") << false << true << false << "sending" << false;
}

void TestMessageRows::outgoingStatus()
{
    QFETCH(bool, sent);
    QFETCH(bool, sending);
    QFETCH(bool, withError);
    QFETCH(QString, status);
    QFETCH(bool, errors);
    PeltoConvo *convo = freshConvo();
    PeltoCore::PeltoOutbox *outbox = outgoing(convo, QStringLiteral("o1") + QTest::currentDataTag(), QStringLiteral("out we go"), {},
                                   qint32(now - 120), sent);
    QVERIFY(outbox);
    outbox->sending = sending;
    // The error object is deleted as soon as it is made, yet the row still has to report errors.
    // What counts is the record kept under the message's ID, not the object's lifetime.
    if (withError)
        delete new PeltoCore::PeltoError(7, QStringLiteral("Recipient refused"), outbox->id);
    MessageMember row(outbox, true);
    QCOMPARE(row.messageText, QStringLiteral("out we go"));
    QVERIFY(!row.isIncoming);
    if (status.isEmpty()) {
        QVERIFY(row.statusNormal);
        // Built with the system locale's short time format, so the expected text follows the
        // machine the test runs on.
        QCOMPARE(row.statusText, QLocale::system().toString(QDateTime::fromSecsSinceEpoch(now - 120).time(),
                                                            QLocale::ShortFormat));
    } else {
        QVERIFY(!row.statusNormal);
        QCOMPARE(row.statusText, status);
    }
    QCOMPARE(row.hasErrors, errors);
    row.object = nullptr;
}

void TestMessageRows::senderLinesAndDateSeparators()
{
    PeltoConvo *convo = freshConvo();
    PeltoInbox *first = openedInbox(QStringLiteral("s1"), now - 86400, now + 900, alice, QStringLiteral("yesterday"));
    PeltoInbox *second = openedInbox(QStringLiteral("s2"), now - 3600, now + 900, alice, QStringLiteral("again"));
    PeltoInbox *third = openedInbox(QStringLiteral("s3"), now - 3000, now + 900, alice, QStringLiteral("and again"));
    for (PeltoInbox *m : {first, second, third})
        convo->addMessage(m);
    outgoing(convo, QStringLiteral("o2"), QStringLiteral("my answer"), {}, qint32(now - 2500));
    PeltoInbox *fourth = openedInbox(QStringLiteral("s4"), now - 2000, now + 900, alice, QStringLiteral("back"));
    PeltoInbox *nobody = openedInbox(QStringLiteral("s5"), now - 1000, now + 900, nullptr, QStringLiteral("who?"));
    convo->addMessage(fourth);
    convo->addMessage(nobody);
    MessageList list(convo);
    QCOMPARE(list.widget.count(), 6);
    // The sender is named where a run of that person's messages begins. The day change at row 1
    // does not start a new run, the own message at row 3 does, so row 4 names alice again. Own
    // messages and those without a sender have no such line.
    const QList<bool> senders = {true, false, false, false, true, false};
    // A caption appears on the first row of each day: row 0 is from the day before, row 1 the
    // first of today.
    const QList<bool> dates = {true, true, false, false, false, false};
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(list.row(i)->showSender, senders.at(i));
        QCOMPARE(!list.row(i)->dateText.isEmpty(), dates.at(i));
    }
    QCOMPARE(list.row(1)->dateText, QStringLiteral("Today"));
    // The separator's dashed line is drawn left of the caption, not above
    // the rows without one.
    auto dashAt = [&list](int row) {
        const QRect r = list.widget.visualItemRect(list.widget.item(row));
        int darkest = 255;
        for (int y = r.y() + 15; y <= r.y() + 19; ++y)
            darkest = qMin(darkest, qGray(list.pixel(r.x() + 12, y).rgb()));
        return darkest < 220;
    };
    QVERIFY(dashAt(0));
    QVERIFY(dashAt(1));
    QVERIFY(!dashAt(2));
    // A message without a sender: a plain circle and no initials.
    QVERIFY(list.row(5)->initials.isEmpty());
    QVERIFY(list.row(5)->avatar.isNull());
    QVERIFY(!list.row(5)->avatarRect.isEmpty());
}

void TestMessageRows::onlyRecentlyPaintedRowsHoldLayouts()
{
    // More rows than may hold layouts, some of several lines or with a link.
    PeltoConvo *convo = freshConvo();
    // 44 rows more than the limit, so paging to the end must make early rows give up their
    // layouts.
    const int count = MessageMember::heldLayoutRows + 44;
    // Row 0 has both a link and extra lines, row 3 a link alone, row 5 extra lines alone. The
    // times rise by 10 seconds, so row i of the sorted list is message i.
    for (int i = 0; i < count; ++i) {
        QString text = QStringLiteral("Row %1").arg(i);
        if (i % 3 == 0)
            text += QStringLiteral(", see www.example.com for the rest of it");
        if (i % 5 == 0)
            text += QStringLiteral("\nand a second line\nand a third");
        convo->addMessage(openedInbox(QStringLiteral("held%1").arg(i), qint32(now - 4000 + i * 10), now + 900,
                                      i % 2 ? alice : bob, text));
    }
    MessageList list(convo);
    QCOMPARE(list.widget.count(), count);
    const QImage firstPage = list.image;
    // Counts the rows that hold layouts at this moment; each true adds one.
    auto held = [&list] {
        int rows = 0;
        for (int i = 0; i < list.widget.count(); ++i)
            rows += list.row(i)->holdsLayouts();
        return rows;
    };
    // Measuring gave no row layouts of its own; painting gave them to the
    // rows in view only.
    const QRect view = list.widget.viewport()->rect();
    QVERIFY(held() > 0);
    for (int i = 0; i < count; ++i) {
        if (list.row(i)->holdsLayouts())
            QVERIFY(view.intersects(list.widget.visualItemRect(list.widget.item(i))));
    }
    // Paging through the whole list keeps the number bounded.
    QScrollBar *bar = list.widget.verticalScrollBar();
    // repaint() draws at once, so the limit is checked after each page and not only at the end,
    // when too many layouts could already have been dropped again.
    while (bar->value() < bar->maximum()) {
        bar->setValue(bar->value() + bar->pageStep());
        list.widget.viewport()->repaint();
        QVERIFY(held() <= MessageMember::heldLayoutRows);
    }
    // Row 0 was painted longest ago and has to be among the rows that gave up their layouts.
    QVERIFY(!list.row(0)->holdsLayouts());
    // A row laid out again for painting looks as it did, and its links still
    // answer.
    bar->setValue(0);
    list.widget.viewport()->repaint();
    QVERIFY(list.row(0)->holdsLayouts());
    // The whole picture is compared with the first one, so a layout made again with another width,
    // font or line break would show up here.
    QCOMPARE(list.widget.viewport()->grab().toImage(), firstPage);
    MessageMember *linked = list.row(3);
    QVERIFY(!linked->textRect.isEmpty());
    bool found = false;
    // Searches the text area on a grid of 2 by 3 px, since the link's place depends on the font
    // and on where the line wraps. The search ends at the first hit.
    for (int y = linked->textRect.top() + 2; y < linked->textRect.bottom() && !found; y += 3) {
        for (int x = linked->textRect.left(); x < linked->textRect.right() && !found; x += 2)
            found = linked->linkAt(x, y).startsWith(QLatin1String("http://www.example.com"));
    }
    QVERIFY(found);
}

// All three messages share the same second, so the finer keys decide: b comes before a by
// milliseconds, 2 against 5, and b before c by ID, 10 against 11. Sorting needs a strict order, so
// both directions are tested, and a row must not be less than itself.
void TestMessageRows::orderIsStrict()
{
    PeltoInbox *a = openedInbox(QStringLiteral("o1"), qint32(now - 10), now + 900, alice, QStringLiteral("a"));
    PeltoInbox *b = openedInbox(QStringLiteral("o2"), qint32(now - 10), now + 900, alice, QStringLiteral("b"));
    PeltoInbox *c = openedInbox(QStringLiteral("o3"), qint32(now - 10), now + 900, alice, QStringLiteral("c"));
    a->msec = 5;
    b->msec = 2;
    c->msec = 2;
    b->id = 10;
    c->id = 11;
    MessageMember ra(a, true), rb(b, true), rc(c, true);
    QVERIFY(rb < ra);
    QVERIFY(!(ra < rb));
    QVERIFY(rb < rc);
    QVERIFY(!(rc < rb));
    QVERIFY(!(rb < rb));
    for (MessageMember *row : {&ra, &rb, &rc})
        row->object = nullptr;
    for (PeltoInbox *m : {a, b, c}) {
        m->removeBodyFile();
        delete m;
    }
}

// The boundary lies between 2 and 3 seconds: an open message with 3 seconds left still gets a row,
// one with 2 does not. Messages not yet opened or downloaded have no countdown running and are
// accepted.
void TestMessageRows::acceptance_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("withBody");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("no body") << -13 << false << false << true;
    QTest::newRow("unopened") << -13 << true << false << true;
    QTest::newRow("opened, 3 s left") << int(now + 3) << true << false << true;
    QTest::newRow("opened, 2 s left") << int(now + 2) << true << false << false;
    QTest::newRow("destroyed") << -3 << true << false << false;
    QTest::newRow("deleted") << int(now + 600) << true << true << false;
}

void TestMessageRows::acceptance()
{
    QFETCH(int, state);
    QFETCH(bool, withBody);
    QFETCH(bool, deleted);
    QFETCH(bool, accepted);
    QListWidget widget;
    MessageDelegate delegate(&widget);
    PeltoInbox *message = inbox(QStringLiteral("accept-") + QTest::currentDataTag(), now - 5, state, alice,
                                QStringLiteral("10"), withBody);
    // Set after the message is made and before the delegate is asked: a deleted message is refused
    // even with ten minutes left.
    message->deleted = deleted;
    QCOMPARE(delegate.acceptItem(message), accepted);
    QVERIFY(!delegate.acceptItem(nullptr));
    message->removeBodyFile();
    delete message;
}

// Follows a row from the loss of its message to its own removal. The row outlives the message,
// because it still has the explosion to play.
void TestMessageRows::deletedMessageExplodesAndLeaves()
{
    PeltoConvo *convo = freshConvo();
    PeltoInbox *first = openedInbox(QStringLiteral("x1"), now - 86400, now + 900, alice, QStringLiteral("old"));
    convo->addMessage(first);
    PeltoCore::PeltoOutbox *shown = outgoing(convo, QStringLiteral("o3"), QString(), {{2, pictureBytes(Qt::red)}},
                                 qint32(now - 600), true);
    QVERIFY(shown);
    PeltoInbox *last = openedInbox(QStringLiteral("x3"), now - 300, now + 900, alice, QStringLiteral("new"));
    convo->addMessage(last);
    MessageList list(convo);
    MessageMember *row = list.rowOf(shown);
    QVERIFY(row);
    QVERIFY(!row->dateText.isEmpty());
    QVERIFY(list.rowOf(last)->dateText.isEmpty());
    // The picture is on screen when its message goes.
    QTest::mousePress(list.widget.viewport(), Qt::LeftButton, {}, row->attachmentRects[0].center());
    QVERIFY(list.delegate->imageViewer);
    QVERIFY(list.delegate->imageViewer->isVisible());

    shown->remove();
    QTRY_VERIFY(host.calls.contains(QStringLiteral("destruct")));
    QVERIFY(!list.delegate->imageViewer || !list.delegate->imageViewer->isVisible());
    // The message is already gone while its row is still in the list, so code that handles rows
    // has to expect null here.
    QVERIFY(!row->message());
    QVERIFY(row->explosionTimer && row->explosionTimer->isActive());
    QCOMPARE(row->explosionTimer->interval(), 33);
    // With the timer stopped the test makes the steps itself, so the frames do not depend on how
    // fast the machine is.
    row->explosionTimer->stop();
    QList<int> frames;
    // Fourteen steps lead from frame 3 to frame 16, and the row is still in the list after the
    // last of them. One further call takes it out.
    for (int i = 0; i < 14; ++i) {
        row->destruct();
        frames << row->explosionFrame;
    }
    QCOMPARE(frames.first(), 3);
    QCOMPARE(frames.last(), 16);
    QCOMPARE(list.widget.count(), 3);
    row->destruct();
    QTRY_COMPARE(list.widget.count(), 2);
    // The next row now carries the day's separator.
    list.layOut();
    QVERIFY(!list.rowOf(last)->dateText.isEmpty());
}

void TestMessageRows::warningIconShowsErrorsAndSelects()
{
    PeltoConvo *convo = freshConvo();
    PeltoCore::PeltoOutbox *failed = outgoing(convo, QStringLiteral("o4"), QStringLiteral("did not go"), {}, qint32(now - 50));
    QVERIFY(failed);
    delete new PeltoCore::PeltoError(7, QStringLiteral("Recipient refused"), failed->id);
    MessageList list(convo);
    MessageMember *row = list.rowOf(failed);
    QVERIFY(row && row->hasErrors);
    QVERIFY(!row->errorRect.isEmpty());
    // The warning triangle, left of "unsent".
    QVERIFY(isAccent(list.pixel(row->errorRect.x() + 5, row->errorRect.y() + 13)));
    QList<PeltoCore::PeltoMessage *> shown;
    connect(list.delegate->connector, &ListConnector::showErrors, this,
            [&shown](PeltoCore::PeltoMessage *message) { shown << message; });
    // One click has two effects: the connector reports the message whose errors are wanted, and
    // the row becomes the current item.
    list.click(row->errorRect.center());
    QCOMPARE(shown, QList<PeltoCore::PeltoMessage *>{failed});
    QCOMPARE(list.widget.currentItem(), static_cast<QListWidgetItem *>(row));
}

void TestMessageRows::avatarShowsSenderAndOutsideSelectsNothing()
{
    PeltoConvo *convo = freshConvo();
    PeltoInbox *message = openedInbox(QStringLiteral("av"), now - 50, now + 900, alice, QStringLiteral("hi"));
    convo->addMessage(message);
    MessageList list(convo);
    MessageMember *row = list.rowOf(message);
    list.click(row->avatarRect.center());
    QCOMPARE(host.shownUser, alice);
    // Clears the selection so that the last check shows what the outside click does, whatever the
    // click on the avatar selected.
    list.widget.setCurrentItem(nullptr);
    // x = 390 lies near the right edge of the 400 px list, where the bubble of a short incoming
    // message does not reach. The next two checks make sure that the point is beside the bubble
    // but still in the row; otherwise the test would prove nothing.
    const QPoint outside(390, row->bubbleRect.center().y());
    QVERIFY(!row->bubbleRect.contains(outside));
    QVERIFY(list.widget.itemAt(outside) == row);
    list.click(outside);
    QVERIFY(!list.widget.currentItem());
}

void TestMessageRows::pictureIconOpensViewerUntilRelease()
{
    PeltoConvo *convo = freshConvo();
    PeltoCore::PeltoOutbox *message = outgoing(convo, QStringLiteral("o5"), QStringLiteral("a picture"), {{2, pictureBytes(Qt::blue)}},
                                   qint32(now - 50), true);
    QVERIFY(message);
    MessageList list(convo);
    MessageMember *row = list.rowOf(message);
    QCOMPARE(row->attachmentCount, 1);
    // Nothing is decoded while the row is merely shown. The press decodes the picture, and the row
    // keeps it.
    QVERIFY(row->decodedAttachments.isEmpty());
    QTest::mousePress(list.widget.viewport(), Qt::LeftButton, {}, row->attachmentRects[0].center());
    QCOMPARE(row->decodedAttachments.size(), 1);
    QVERIFY(list.delegate->imageViewer && list.delegate->imageViewer->isVisible());
    QCOMPARE(list.delegate->imageViewer->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    // Releasing the button must clear the delegate's viewer pointer, not just hide the window.
    QTest::mouseRelease(list.widget.viewport(), Qt::LeftButton, {}, row->attachmentRects[0].center());
    QVERIFY(!list.delegate->imageViewer);
}

void TestMessageRows::documentIconWritesPrivateFileEachTime()
{
    QStringList opened;
    // The hook is static and shared by all delegates, so the original is kept and put back at the
    // end. The replacement notes the path and returns null, as no viewer window is opened.
    const auto original = MessageDelegate::openDocumentViewer;
    MessageDelegate::openDocumentViewer = [&opened](const QString &path, QWidget *) -> QWidget * {
        opened << path;
        return nullptr;
    };
    const QByteArray pdf("%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n");
    PeltoConvo *convo = freshConvo();
    PeltoCore::PeltoOutbox *message = outgoing(convo, QStringLiteral("o6"), QString(), {{5, pdf}}, qint32(now - 50), true);
    QVERIFY(message);
    MessageList list(convo);
    MessageMember *row = list.rowOf(message);
    QCOMPARE(row->attachmentKinds[0], 5);
    // The file is removed before each click, so the second round passes only if the document is
    // written again and not taken as already there.
    for (int i = 0; i < 2; ++i) {
        QFile::remove(dataFilePath(QStringLiteral("pdfdoc.pdf")));
        list.click(row->attachmentRects[0].center());
        QCOMPARE(opened.size(), i + 1);
        QFile file(opened.last());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pdf);
        // Neither the group nor others may read the decrypted document; the mask must leave no bit
        // set.
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }
    QCOMPARE(opened.last(), dataFilePath(QStringLiteral("pdfdoc.pdf")));
    MessageDelegate::openDocumentViewer = original;
}

void TestMessageRows::linksOpen()
{
    UrlCatcher catcher;
    // From here on, http links go to the catcher and no browser is started. The handler is removed
    // at the end, because the catcher is a local object.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
    PeltoConvo *convo = freshConvo();
    PeltoInbox *message =
        openedInbox(QStringLiteral("link"), now - 50, now + 900, alice, QStringLiteral("see www.example.org now"));
    convo->addMessage(message);
    MessageList list(convo);
    MessageMember *row = list.rowOf(message);
    QPoint onLink;
    QPoint offLink;
    const int y = row->textRect.center().y();
    // Walks along the middle of the text from the left. offLink ends as the last point before the
    // link, and onLink lies 2 px inside it, away from the edge where rounding could miss it.
    for (int x = row->textRect.left(); x <= row->textRect.right(); ++x) {
        if (!row->linkAt(x, y).isEmpty()) {
            onLink = QPoint(x + 2, y);
            break;
        }
        offLink = QPoint(x, y);
    }
    QVERIFY(!onLink.isNull());
    QCOMPARE(row->linkAt(onLink.x(), onLink.y()), QStringLiteral("http://www.example.org"));
    list.click(offLink);
    QVERIFY(catcher.urls.isEmpty());
    list.click(onLink);
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl(QStringLiteral("http://www.example.org"))});
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void TestMessageRows::keyVerificationButtons()
{
    PeltoConvo *convo = freshConvo();
    // The type 30 makes a key request and 34 a key response. The 4 in the second is the video
    // kind, which is why the response row also has an attachment.
    PeltoInbox *request = inbox(QStringLiteral("kreq"), now - 90, int(now + 900), alice, QStringLiteral("30"));
    PeltoInbox *response = inbox(QStringLiteral("kres"), now - 60, int(now + 900), alice, QStringLiteral("34"));
    convo->addMessage(request);
    convo->addMessage(response);
    MessageList list(convo);
    MessageMember *requestRow = list.rowOf(request);
    MessageMember *responseRow = list.rowOf(response);
    QVERIFY(requestRow->keyRequestRow);
    QVERIFY(requestRow->messageText.startsWith(QStringLiteral("I'd like to secure")));
    QVERIFY(responseRow->keyResponseRow);
    QCOMPARE(responseRow->attachmentKinds[0], 4);
    list.click(requestRow->acceptRect.center());
    list.click(responseRow->acceptRect.center());
    list.click(responseRow->declineRect.center());
    // The order of the calls ties each button to its action: the request's accept button answers,
    // the response's accept button accepts, and its decline button deletes.
    QCOMPARE(host.calls, (QStringList{QStringLiteral("answer"), QStringLiteral("accept"), QStringLiteral("delete")}));
    // Without the feature the same rows are plain messages without buttons.
    host.flags = 0;
    // A second, temporary row for a message that already has one in the list. It reads the flags
    // when it is made, and lets go of the message before it is destroyed, since the list still
    // uses it.
    MessageMember plain(request, true);
    QVERIFY(!plain.keyRequestRow);
    QVERIFY(plain.messageText.isEmpty());
    plain.object = nullptr;
}

// Each second adds 20 px, and the start already shows the first 20, so the length is 20 * (seconds
// + 1).
void TestMessageRows::playbackBar_data()
{
    QTest::addColumn<unsigned>("seconds");
    QTest::addColumn<int>("pixels");
    QTest::newRow("start") << 0u << 20;
    QTest::newRow("one second") << 1u << 40;
    QTest::newRow("two seconds") << 2u << 60;
}

void TestMessageRows::playbackBar()
{
    QFETCH(unsigned, seconds);
    QFETCH(int, pixels);
    PeltoConvo *convo = freshConvo();
    PeltoInbox *clip = inbox(QStringLiteral("clip%1").arg(seconds), now - 50, int(now + 900), alice,
                             QStringLiteral("20"));
    convo->addMessage(clip);
    MessageList list(convo);
    MessageMember *row = list.rowOf(clip);
    QVERIFY(row->isVoiceClip);
    // 32000 / 16000 + 1 gives a length of 3, so the last position tested, two seconds, fills the
    // bar with 60 px.
    list.delegate->startPlaybackProgress(row, 32000 / 16000 + 1);
    list.delegate->setPlaybackProgress(seconds);
    QCOMPARE(row->playbackStep, pixels);
    // The picture has to be taken again, or pixel() would read the row as it was before playback.
    list.layOut();
    const QRect voice = row->voiceRect;
    // The bar begins 20 px to the right of the voice image. QRect::right() is the last column
    // inside the rectangle, hence the added 1.
    const int barX = voice.right() + 1 + 20;
    const int barY = voice.y() + voice.height() / 2 - 8 + 8;
    QVERIFY(isAccent(list.pixel(barX + pixels - 1, barY)));
    // The bar must end where expected: one point just inside has the accent colour, one just past
    // the end has not. At 60 px the bar is full and nothing remains to test on its right.
    if (pixels < 59)
        QVERIFY(!isAccent(list.pixel(barX + pixels + 1, barY)));
    list.delegate->finishPlaybackProgress();
    // -1 marks a row that is not playing; 0 would still be a position on the bar.
    QCOMPARE(row->playbackStep, -1);
    QVERIFY(!list.delegate->playingRow);
}

QTEST_MAIN(TestMessageRows)
#include "tst_messagerows.moc"
