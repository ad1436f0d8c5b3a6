// The attachment slots of the compose area: reading a file (the MP4 check,
// the video thumbnail, recordings, short reads), removing, dropping and the
// preview while the button is held.

#include "app/PeltoGlobals.h"
#include "peltowidgets/AttachmentWidget.h"
#include "peltowidgets/PeltoMessageHost.h"
#include "testlib/LinkedMediaMaker.h"
#include "testlib/ScreenTestSupport.h"

#include "AttachmentFixtures.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drops are handed to the slot's handler as the window system would.
class DropSlot : public AttachmentWidget
{
public:
    using AttachmentWidget::AttachmentWidget;
    using AttachmentWidget::dropEvent;
};

// Answers the slots' questions to the program without a real main window: both window getters
// return the same plain widget, and every notification is dropped. Only the feature flags matter
// to these tests, so they are a public field that a test may change.
class SlotHost : public PeltoMessageHost
{
public:
    int featureFlags() override { return flags; }
    QWidget *mainWindow() override { return &window; }
    QWidget *currentScreen() override { return &window; }
    bool autoOpenArrivals() override { return false; }
    void openMessage(PeltoCore::PeltoMessage *) override {}
    void playIncomingSound(PeltoCore::PeltoMessage *) override {}
    void playDestructSound() override {}
    void destroyAudioPlayer() override {}
    void showUser(PeltoCore::PeltoUser *) override {}
    void acceptKeyVerification(PeltoCore::PeltoMessage *) override {}
    void answerKeyVerification(PeltoCore::PeltoMessage *) override {}
    void deleteMessage(PeltoCore::PeltoMessage *) override {}

    int flags = VideoFeature;
    QWidget window;
};

} // namespace

// The host, the generated media and the scratch folder are shared by all tests of the run, so a
// fixture that was made successfully costs one ffmpeg call however many tests or data rows use it.
// Each test builds its own slot, and init() puts the shared flags back.
class TestAttachmentWidget : public QObject
{
    Q_OBJECT

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    void drop(DropSlot &slot, const QList<QUrl> &urls);

    SlotHost host;
    AttachmentFixtures media;
    QTemporaryDir files;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void mp4Header_data();
    void mp4Header();
    void videoIsCheckedAndGetsThumbnail();
    void foreignVideoIsRefused_data();
    void foreignVideoIsRefused();
    void withoutVideoFeatureNoChecks();
    void missingAndShortFilesFail();
    void recordingIsRemovedOnEveryPath_data();
    void recordingIsRemovedOnEveryPath();
    void removeEmptiesAndHides();
    void dropShowsIconAndReadsNothing();
    void remoteDropIsIgnored();
    void pressPreviewsUntilRelease();
};

// Returns the full path written, or an empty string if opening or writing fails. A name that
// starts with a slash is used as it stands, which lets tests write into dataDirectory; any other
// name lands in the scratch folder.
QString TestAttachmentWidget::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = name.startsWith(QLatin1Char('/')) ? name : files.filePath(name);
    QFile file(path);
    // A short write counts as failure. On success the QFile closes as the function returns, so the
    // bytes are flushed before a slot opens the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Calls the handler directly, so the mime data on the stack outlives the event's use of it. The
// drop must be accepted even when the slot takes nothing from it, as with a remote address. A
// failed QVERIFY here leaves only this helper; the calling test runs on.
void TestAttachmentWidget::drop(DropSlot &slot, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    slot.dropEvent(&event);
    QVERIFY(event.isAccepted());
}

void TestAttachmentWidget::initTestCase()
{
    installLinkedMediaMaker();
    QVERIFY(ScreenTest::installProgramLook());
    QVERIFY(files.isValid());
    // The data directory lies inside the scratch folder, so whatever a failed test leaves there
    // goes away with the folder.
    dataDirectory = files.filePath(QStringLiteral("data"));
    QDir().mkpath(dataDirectory);
    PeltoMessageHost::setHost(&host);
}

void TestAttachmentWidget::cleanupTestCase()
{
    // The registered host is a member of this object, so the pointer is cleared before the object
    // is destroyed.
    PeltoMessageHost::setHost(nullptr);
}

void TestAttachmentWidget::init()
{
    // Runs before every test and every data row, which undoes the zero set by
    // withoutVideoFeatureNoChecks.
    host.flags = PeltoMessageHost::VideoFeature;
}

void TestAttachmentWidget::mp4Header_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("mp4");
    // The length is passed because the bytes start with NULs, where a plain C string would end.
    // The literal is split after \x18 because the f of ftyp is a hex digit and would be read into
    // the escape.
    QTest::newRow("isom") << QByteArray("\0\0\0\x18" "ftypisom" "\0\0\0\0", 16) << true;
    QTest::newRow("capitals") << QByteArray("\0\0\0\x18" "FTYPISOM" "\0\0\0\0", 16) << true;
    // Four size bytes, eight of type and brand and one more make 13, the shortest input accepted
    // here. The next row has a whole brand too but stops at 12 and is refused.
    QTest::newRow("mp42") << QByteArray("\0\0\0\x18" "ftypMp42" "\0", 13) << true;
    QTest::newRow("12 bytes") << QByteArray("\0\0\0\x18" "ftypisom", 12) << false;
    QTest::newRow("other brand") << QByteArray("\0\0\0\x18" "ftypqt  " "\0\0\0\0", 16) << false;
}

void TestAttachmentWidget::mp4Header()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, mp4);
    QCOMPARE(AttachmentWidget::isMp4Data(bytes), mp4);
}

void TestAttachmentWidget::videoIsCheckedAndGetsThumbnail()
{
    // Without a working ffmpeg the fixture is empty, and the test stops here instead of blaming
    // the slot.
    const QByteArray video = media.fixture(QStringLiteral("av.mp4"));
    QVERIFY(!video.isEmpty());
    AttachmentWidget slot(nullptr);
    slot.setFilePath(writeFile(QStringLiteral("clip.mp4"), video));
    QVERIFY(AttachmentWidget::hasPlayableStreams(slot.filePath()));
    QString error;
    QVERIFY2(slot.loadFile(error), qPrintable(error));
    QVERIFY(error.isEmpty());
    QCOMPARE(slot.data(), video);
    QCOMPARE(slot.kind(), int(AttachmentWidget::VideoContent));
    const QPixmap thumbnail = slot.icon()->pixmap(Qt::ReturnByValue);
    QCOMPARE(thumbnail.size(), QSize(88, 44));
    // The play mark sits in the middle, white on dark.
    const QImage image = thumbnail.toImage();
    // Row 22 is the middle of the 44 pixel height, and column 46 is two to the right of the middle
    // of 88, which falls inside the mark.
    QVERIFY(qGray(image.pixel(46, 22)) > 200);
}

void TestAttachmentWidget::foreignVideoIsRefused_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("name");
    // The first row fails on its container, the second is a proper H.264 MP4 that only lacks an
    // audio stream. Both must give the same message.
    QTest::newRow("not mp4") << "mpeg4.avi" << "clip.avi";
    QTest::newRow("no sound") << "silent.mp4" << "silent.mp4";
}

void TestAttachmentWidget::foreignVideoIsRefused()
{
    QFETCH(QString, fixture);
    QFETCH(QString, name);
    AttachmentWidget slot(nullptr);
    slot.setFilePath(writeFile(name, media.fixture(fixture)));
    QString error;
    QVERIFY(!slot.loadFile(error));
    QCOMPARE(error, QStringLiteral("Your current version of Pelto can't open this video attachment. Please attach "
                                   "a valid mp4 file format."));
}

void TestAttachmentWidget::withoutVideoFeatureNoChecks()
{
    // With the flag off, the same AVI that is refused above loads as an ordinary file, without a
    // thumbnail.
    host.flags = 0;
    AttachmentWidget slot(nullptr);
    slot.setFilePath(writeFile(QStringLiteral("plain.avi"), media.fixture(QStringLiteral("mpeg4.avi"))));
    QString error;
    QVERIFY(slot.loadFile(error));
    QCOMPARE(slot.kind(), int(AttachmentWidget::FileContent));
    QVERIFY(slot.icon()->pixmap(Qt::ReturnByValue).isNull());
}

void TestAttachmentWidget::missingAndShortFilesFail()
{
    AttachmentWidget slot(nullptr);
    // The old text shows that loadFile clears the error itself: a slot without a path fails with
    // an empty message, not a stale one.
    QString error = QStringLiteral("old");
    QVERIFY(!slot.loadFile(error));
    QVERIFY(error.isEmpty());
    slot.setFilePath(files.filePath(QStringLiteral("missing.bin")));
    QVERIFY(!slot.loadFile(error));
    QCOMPARE(error, QStringLiteral("Failed to open the file."));
    // A file that reads other than its size (a proc file reads more than its
    // size of 0) is refused, never taken truncated.
    slot.setFilePath(QStringLiteral("/proc/self/status"));
    QVERIFY(!slot.loadFile(error));
    QCOMPARE(error, QStringLiteral("Failed to open the file."));
    QVERIFY(slot.data().isEmpty());
}

void TestAttachmentWidget::recordingIsRemovedOnEveryPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("kind");
    QTest::newRow("recorded video") << "recording.mp4" << "av.mp4" << true << int(AttachmentWidget::VideoContent);
    // An empty fixture name selects bytes that are no video. This load fails, so the kind in this
    // row is never compared.
    QTest::newRow("unreadable video") << "broken.mp4" << "" << false << int(AttachmentWidget::FileContent);
    QTest::newRow("snapshot") << "snapshot.png" << "picture.png" << true << int(AttachmentWidget::FileContent);
}

void TestAttachmentWidget::recordingIsRemovedOnEveryPath()
{
    QFETCH(QString, name);
    QFETCH(QString, fixture);
    QFETCH(bool, loaded);
    QFETCH(int, kind);
    const QByteArray bytes = fixture.isEmpty() ? QByteArray("not a video at all") : media.fixture(fixture);
    const QString path = writeFile(dataDirectory + QLatin1Char('/') + name, bytes);
    QVERIFY(!path.isEmpty());
    AttachmentWidget slot(nullptr);
    // Setting the path this way marks the file as temporary, so loading deletes it.
    slot.setTempFilePath(path);
    QString error;
    QCOMPARE(slot.loadFile(error), loaded);
    QVERIFY(!QFile::exists(path));
    QVERIFY(!slot.isTemporaryFile());
    // The bytes stay in the slot even when the video can't be opened, though the file itself is
    // already gone.
    QCOMPARE(slot.data(), bytes);
    if (loaded)
        QCOMPARE(slot.kind(), kind);
    else
        QCOMPARE(error, QStringLiteral("Error loading video (open)."));
}

void TestAttachmentWidget::removeEmptiesAndHides()
{
    const QString path = writeFile(dataDirectory + QStringLiteral("/voice.tmp"), "recorded");
    AttachmentWidget slot(nullptr);
    // A widget that was never shown already counts as hidden, so without this the isHidden check
    // below would prove nothing.
    slot.show();
    slot.setTempFilePath(path);
    slot.setEmpty(false);
    QVERIFY(slot.setData("recorded"));
    QVERIFY(!slot.setData(QByteArray()));
    QCOMPARE(slot.removeAction()->text(), QStringLiteral("&Remove"));
    QSignalSpy removed(&slot, &AttachmentWidget::removeAttachment);
    // Everything checked below must have happened by the time trigger() returns, as no event loop
    // runs in between.
    slot.removeAction()->trigger();
    QCOMPARE(removed.count(), 1);
    QVERIFY(!QFile::exists(path));
    QVERIFY(slot.isHidden());
    QVERIFY(slot.isEmptySlot());
    QCOMPARE(slot.kind(), int(AttachmentWidget::Removed));
    QVERIFY(slot.data().isEmpty());
    QVERIFY(slot.filePath().isEmpty());
    // A removed slot previews nothing.
    QTest::mousePress(&slot, Qt::LeftButton);
    QVERIFY(!slot.previewWindow());
}

void TestAttachmentWidget::dropShowsIconAndReadsNothing()
{
    const QString path = writeFile(QStringLiteral("dropped.png"), media.fixture(QStringLiteral("picture.png")));
    DropSlot slot(nullptr);
    slot.resize(48, 48);
    // Known bytes are put in first, so a drop that read the file would show up as changed data.
    QVERIFY(slot.setData("earlier bytes"));
    drop(slot, {QUrl::fromLocalFile(path)});
    QCOMPARE(slot.filePath(), path);
    QVERIFY(!slot.isEmptySlot());
    QCOMPARE(slot.data(), QByteArray("earlier bytes"));
    QVERIFY(!slot.icon()->pixmap(Qt::ReturnByValue).isNull());
}

void TestAttachmentWidget::remoteDropIsIgnored()
{
    DropSlot slot(nullptr);
    drop(slot, {QUrl(QStringLiteral("https://example.org/picture.png"))});
    QVERIFY(slot.filePath().isEmpty());
    QVERIFY(slot.isEmptySlot());
}

void TestAttachmentWidget::pressPreviewsUntilRelease()
{
    const QString path = writeFile(QStringLiteral("preview.png"), media.fixture(QStringLiteral("picture.png")));
    AttachmentWidget slot(nullptr);
    slot.setFilePath(path);
    slot.setEmpty(false);
    QTest::mousePress(&slot, Qt::LeftButton);
    QVERIFY(slot.previewWindow());
    QVERIFY(slot.previewWindow()->isVisible());
    QTest::mouseRelease(&slot, Qt::LeftButton);
    QVERIFY(!slot.previewWindow());
    // An image given as data previews its thumbnail.
    AttachmentWidget data(nullptr);
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // A thumbnail and bytes alone bring up no preview: unlike the slot above, this one gets
    // neither a file path nor setEmpty(false).
    data.setThumbnail(picture);
    QVERIFY(data.setData("jpeg bytes"));
    QTest::mousePress(&data, Qt::LeftButton);
    QVERIFY(!data.previewWindow()); // a file slot without path shows nothing
}

// Creates the QApplication that the widgets need before any test runs. The moc include after it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestAttachmentWidget)
#include "tst_attachmentwidget.moc"
