// Pictures of the message rows and the attachment slots for a person to look
// at, at 1x and (with PELTO_RENDER_SCALE=2x, QT_SCALE_FACTOR=2) at 2x, under
// <build>/renders/peltowidgets/. Every kind of row, on real stored messages.

#include "AttachmentFixtures.h"
#include "MessagesTestSupport.h"

#include "peltowidgets/AttachmentWidget.h"
#include "peltowidgets/MessageDelegate.h"
#include "peltowidgets/MessageMember.h"
#include "testlib/LinkedMediaMaker.h"
#include "testlib/ScreenTestSupport.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QDropEvent>
#include <QTest>

#include <memory>

using namespace MessagesTest;

namespace {

// Makes the inherited dropEvent public, so threeFilledSlots can pass it a hand-made QDropEvent
// without a real drag by the mouse.
class DropSlot : public AttachmentWidget
{
public:
    using AttachmentWidget::AttachmentWidget;
    using AttachmentWidget::dropEvent;
};

// Both clocks get this one value in initTestCase, and the message times below are offsets from it.
// Ages and remaining times therefore come out the same on every run.
constexpr qint64 now = 1710072000; // 2024-03-10 12:00:00 UTC

QString renderPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders/peltowidgets");
    // Saving a picture does not create missing folders, so the path has to exist before the name
    // is handed out.
    QDir().mkpath(dir);
    const bool dense = qEnvironmentVariable("PELTO_RENDER_SCALE") == QLatin1String("2x");
    return dir + QLatin1Char('/') + name + (dense ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
}

} // namespace

// The two picture tests share the session, the clock and the message host that initTestCase sets
// up and cleanupTestCase takes down in reverse.
class TestRenderMessages : public QObject
{
    Q_OBJECT

private:
    RecordingHost host;
    std::unique_ptr<TestClock> clock;
    AttachmentFixtures media;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyRowKind();
    void threeFilledSlots();
};

void TestRenderMessages::initTestCase()
{
    installLinkedMediaMaker();
    QVERIFY(ScreenTest::installProgramLook());
    QVERIFY(openSession(QStringLiteral("rendermessages")));
    clock.reset(new TestClock(now));
    // A second clock, set to the same moment as TestClock so that the two cannot disagree. The
    // lambda needs no capture because now is a compile-time constant.
    ListMember::clockSeconds = [] { return now; };
    PeltoMessageHost::setHost(&host);
}

void TestRenderMessages::cleanupTestCase()
{
    // The host is a member of this object and was registered by plain pointer, so the registration
    // has to end before the object does.
    PeltoMessageHost::setHost(nullptr);
    clock.reset();
    closeSession();
}

// Puts fourteen messages into one conversation, binds a list to it, adds two rows by hand and
// saves the whole list as one tall picture.
void TestRenderMessages::everyRowKind()
{
    PeltoCore::PeltoUser *alice = newUser(QStringLiteral("alice2468"));
    PeltoCore::PeltoUser *carol = newUser(QStringLiteral("carol1357"));
    QVERIFY(alice && carol);
    carol->isStarred = true;
    PeltoCore::PeltoConvo *convo = newConvo(QStringLiteral("g-render"), alice);
    // Five minutes and seven seconds after the fixed clock. It goes into the argument where the
    // locked rows pass -13 and the destroyed one -3.
    const int open = int(now + 307);
    // One day and ten minutes before the fixed clock, which is 11:50 UTC on the day before. The
    // first three messages belong to that day.
    qint32 t = qint32(now - 86400 - 600);
    auto add = [&](PeltoCore::PeltoMessage *m) { convo->addMessage(m); };
    add(openedInbox(QStringLiteral("r1"), t, open, alice,
                    QStringLiteral("Yesterday's note, with a link to www.example.org in it.")));
    add(openedInbox(QStringLiteral("r2"), t += 60, open, alice, QStringLiteral("Same sender: no second name line.")));
    // outgoing() takes the conversation itself, so its messages are not passed to add() as well;
    // the count of 16 at the end depends on that.
    outgoing(convo, QStringLiteral("r3"), QStringLiteral("A sent answer."), {}, t += 60, true);
    // Jumps to 11:10 UTC on the day of the fixed clock, so the day changes between r3 and r4. From
    // here each message is 30 seconds later than the one before.
    t = qint32(now - 3000);
    add(inbox(QStringLiteral("r4"), t, -13, carol));                         // locked
    add(inbox(QStringLiteral("r5"), t += 30, -13, carol, QStringLiteral("10"), false)); // no body yet
    add(inbox(QStringLiteral("r6"), t += 30, open, carol));                  // undecodable
    PeltoCore::PeltoInbox *withFiles =
        openedInbox(QStringLiteral("r7"), t += 30, open, carol, QStringLiteral("Three attachments below."));
    withFiles->type = QStringLiteral("1245");
    add(withFiles);
    add(inbox(QStringLiteral("r8"), t += 30, open, carol, QStringLiteral("20")));  // voice clip
    add(inbox(QStringLiteral("r9"), t += 30, open, carol, QStringLiteral("30")));  // key request
    add(inbox(QStringLiteral("r10"), t += 30, open, carol, QStringLiteral("34"))); // key response
    add(openedInbox(QStringLiteral("r11"), t += 30, open, nullptr, QStringLiteral("From nobody we know.")));
    PeltoCore::PeltoOutbox *sending = outgoing(convo, QStringLiteral("r12"), QStringLiteral("On its way."), {}, t += 30);
    // The message is already in the conversation here, but the list is not attached yet, so its
    // row is built with the flag set.
    sending->sending = true;
    PeltoCore::PeltoOutbox *failed = outgoing(convo, QStringLiteral("r13"), QStringLiteral("This one failed."),
                                              {{2, pictureBytes(Qt::red)}, {5, QByteArray("%PDF")}}, t += 30);
    // The object is not kept. Whatever the row needs from it has to happen while it is built or
    // destroyed, and the id ties it to r13.
    delete new PeltoCore::PeltoError(7, QStringLiteral("Recipient refused"), failed->id);
    outgoing(convo, QStringLiteral("r14"), QStringLiteral("Going up in smoke."), {}, t += 30, true);

    QListWidget list;
    list.resize(400, 2600);
    auto *delegate = new MessageDelegate(&list);
    delegate->attachList(convo->messages());
    // Destroyed and deleted messages get no row in a bound list; shown here
    // as rows of their own to see their texts.
    PeltoCore::PeltoInbox *expired = inbox(QStringLiteral("r15"), t += 30, -3, carol);
    PeltoCore::PeltoInbox *deleted = inbox(QStringLiteral("r16"), t += 30, open, carol);
    deleted->deleted = true;
    list.addItem(new MessageMember(expired, true));
    list.addItem(new MessageMember(deleted, true));
    // addItem puts the two extra rows at the bottom; sorting moves them to where the items' own
    // order wants them.
    list.sortItems();
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.doItemsLayout();
    // The picture is thrown away. It makes the delegate paint the rows once before the special
    // states below are set.
    list.viewport()->grab();
    // One clip playing halfway, one row exploding.
    for (int i = 0; i < list.count(); ++i) {
        auto *row = dynamic_cast<MessageMember *>(list.item(i));
        if (row && row->isVoiceClip)
            delegate->startPlaybackProgress(row, 3);
        // r14 is found by its text. If that text is changed above and not here, no row explodes
        // and no check fails.
        if (row && row->messageText == QStringLiteral("Going up in smoke."))
            row->explosionFrame = 6;
    }
    delegate->setPlaybackProgress(1);
    list.doItemsLayout();
    int height = 0;
    for (int i = 0; i < list.count(); ++i)
        height += list.visualItemRect(list.item(i)).height();
    // Cuts the list to the sum of its row heights plus 4 pixels. A grab shows just the visible
    // part, so a lower window would lose rows and the first height of 2600 could leave empty space
    // below them.
    list.resize(400, height + 4);
    list.doItemsLayout();
    QVERIFY(list.viewport()->grab().save(renderPath(QStringLiteral("MessageList-rows"))));
    // Fourteen rows from the conversation and the two added by hand. The check follows the saving,
    // so the picture is there to look at even when the count is wrong.
    QCOMPARE(list.count(), 16);
    delegate->finishPlaybackProgress();
    delegate->detachList();
    // These two were not added to the conversation, so the test has to remove their body files and
    // delete them itself, after the list is detached.
    for (PeltoCore::PeltoInbox *m : {expired, deleted}) {
        m->removeBodyFile();
        delete m;
    }
}

// Fills each slot by a different way in: a dropped file, bytes with a thumbnail and icon, and a
// file path that is then loaded.
void TestRenderMessages::threeFilledSlots()
{
    QWidget area;
    area.setStyleSheet(QStringLiteral("background: white;"));
    area.resize(250, 60);
    DropSlot file(&area);
    AttachmentWidget picture(&area), video(&area);
    // The slots lie side by side without overlap: 10 to 58, 66 to 154 and 160 to 248, inside the
    // 250 pixel wide area.
    file.setGeometry(10, 6, 48, 48);
    picture.setGeometry(66, 6, 88, 48);
    video.setGeometry(160, 6, 88, 48);
    const QString pdf = media.path(QStringLiteral("notes.pdf"));
    QFile out(pdf);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("%PDF-1.4\n%%EOF\n");
    // Closing writes out the buffered bytes, so the file is complete on disk before the drop names
    // it.
    out.close();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(pdf)});
    // The event keeps a bare pointer to the mime data, so data has to live until dropEvent has
    // returned.
    QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    file.dropEvent(&dropEvent);
    QVERIFY(!media.fixture(QStringLiteral("picture.png")).isEmpty());
    const QImage thumb(media.path(QStringLiteral("picture.png")));
    picture.setThumbnail(thumb);
    QVERIFY(picture.setData(media.fixture(QStringLiteral("picture.png"))));
    picture.setIcon(QPixmap::fromImage(thumb.scaled(88, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    QVERIFY(!media.fixture(QStringLiteral("av.mp4")).isEmpty());
    video.setFilePath(media.path(QStringLiteral("av.mp4")));
    // Replaces the host's flags as a whole, and has to come before loadFile so that the video
    // feature is on when the clip is loaded.
    host.flags = PeltoMessageHost::VideoFeature;
    QString error;
    QVERIFY2(video.loadFile(error), qPrintable(error));
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QVERIFY(area.grab().save(renderPath(QStringLiteral("AttachmentWidget-slots"))));
}

QTEST_MAIN(TestRenderMessages)
#include "tst_render_messages.moc"
