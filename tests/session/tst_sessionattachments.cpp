// Attachments in the real window (account B, logged in through the loopback
// server) with account A as pelto-script: a received PDF opens from its
// message row in a viewer window of its own, as does a PDF in the compose
// area; a picture with transparent parts goes out as the preview shows it;
// the plaintext of a received document does not outlive a logout, nor a
// crash (the next start of the program removes it).
//
// Run as root, the web engine starts with its sandbox turned off (one line on
// standard error) instead of ending the program; as any other user in a
// container without a usable sandbox, main() turns it off itself.

#include "ScriptPeer.h"

#include "testlib/LinkedMediaMaker.h"
#include "testlib/ScreenGrab.h"

#include "app/PeltoGlobals.h"
#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "db/PeltoOutbox.h"
#include "forms/ui_ScrSession.h"
#include "media/DocumentViewer.h"
#include "media/PeltoPDFViewer.h"
#include "mainwindow/PeltoWebViews.h"
#include "mainwindow/peltoMain.h"
#include "peltowidgets/AttachmentWidget.h"
#include "peltowidgets/ConvoDelegate.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/MessageMember.h"
#include "peltowidgets/WebEngineSandbox.h"
#include "peltowidgets/WebModule.h"
#include "session/ScrSession.h"
#include "testlib/PdfViewerTestSupport.h"
#include "testlib/SessionWindowFixture.h"

#include <QApplication>
#include <QBuffer>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

#include <unistd.h>

namespace {
const QString PeerId = QStringLiteral("adoc001");
const QString PeerPassword = QStringLiteral("Peer pass 1");
const QString DocumentText = QStringLiteral("a document for B");
const QString PictureText = QStringLiteral("a picture with a hole");
const QByteArray SandboxLine("Running as root: the sandbox of the web views is turned off.");
} // namespace

class tst_SessionAttachments : public QObject
{
    Q_OBJECT

    SessionWindowFixture fixture;
    QTemporaryDir work;
    std::unique_ptr<ScriptPeer> peer;

    peltoMain *window() { return fixture.window(); }
    ScrSession *screen() { return fixture.session(); }
    Ui_ScrSession *ui() { return screen()->form(); }

    // A one-page document pdf.js can show.
    QString samplePdf()
    {
        const QString path = work.filePath(QStringLiteral("sample.pdf"));
        if (QFile::exists(path))
            return path;
        return PdfViewerTest::makePdf(path, QStringLiteral("A document for B"));
    }

    // The one document viewer open now, or null.
    static PeltoPDFViewer *openViewer()
    {
        PeltoPDFViewer *found = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *viewer = qobject_cast<PeltoPDFViewer *>(widget))
                found = viewer;
        }
        return found;
    }

    // The viewer is a visible window apart from the hidden main window.
    void checkOwnWindow(PeltoPDFViewer *viewer, const QString &grabName)
    {
        QVERIFY(viewer);
        QVERIFY(viewer->isWindow());
        QVERIFY(viewer->window() != window());
        QTRY_VERIFY(viewer->isVisible());
        QVERIFY(!window()->isVisible());
        QVERIFY(PdfViewerTest::waitForDocument(viewer));
        QTest::qWait(300);
        QVERIFY(ScreenGrab::save(viewer, QStringLiteral("PeltoPDFViewer"), grabName) > 4);
    }

    static void expectSandboxLine()
    {
        // Said once, when the first web engine object is made.
        static bool expected = false;
        if (::geteuid() == 0 && !expected)
            QTest::ignoreMessage(QtWarningMsg, SandboxLine.constData());
        expected = true;
    }

    MessageMember *rowWithText(const QString &text)
    {
        for (MessageMember *row : fixture.messageRows()) {
            if (row->message() && row->message()->bodyText() == text)
                return row;
        }
        return nullptr;
    }

    // A picture with a fully transparent left half and an opaque blue right
    // half.
    static QImage halfTransparent()
    {
        QImage picture(120, 80, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.fillRect(60, 0, 60, 80, QColor(0x20, 0x40, 0xc0));
        return picture;
    }

    static bool nearlyWhite(const QColor &colour)
    {
        return colour.red() > 240 && colour.green() > 240 && colour.blue() > 240;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        QVERIFY2(fixture.setUp(QStringLiteral("bdoc001"), QStringLiteral("B pass word 1")),
                 qPrintable(fixture.failure()));
        peer = std::make_unique<ScriptPeer>(work.path() + QStringLiteral("/peer"), fixture.server());
        const ScriptPeer::Run registered = peer->registerAccount(PeerId, PeerPassword);
        QVERIFY2(ScriptPeer::registered(registered), qPrintable(registered.report()));
    }

    void cleanup()
    {
        if (PeltoPDFViewer *viewer = openViewer()) {
            QPointer<PeltoPDFViewer> closing(viewer);
            viewer->close();
            QTRY_VERIFY(closing.isNull());
        }
    }

    void cleanupTestCase() { fixture.tearDown(); }

    // A sends B a PDF; B opens the message and clicks the document's icon.
    void receivedDocumentOpensInItsOwnWindow()
    {
        const ScriptPeer::Run sent = peer->run(
            ScriptPeer::loginLines(PeerId, PeerPassword)
            + QStringLiteral("validate %1\nTEST validate B\nfindconvo\nadduser %1\nfind\nTEST find\n"
                             "msgtext %2\nattach %3\nTEST attach the PDF\n"
                             "msgttl 600\nnewmsg\nTEST newmsg\nsend\nTEST send\nlogout\n")
                  .arg(fixture.userId(), DocumentText, samplePdf()));
        QVERIFY2(sent.allPassed(5), qPrintable(sent.report()));
        QVERIFY(fixture.checkUntilConvos(1));
        fixture.openConvoRow(ui()->lvConvos->item(0));
        MessageMember *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = fixture.messageRows().value(0)) != nullptr, 20000);

        QListWidget *list = ui()->lvMessages;
        list->scrollToItem(row);
        list->viewport()->repaint();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row->bubbleRect.center());
        QTRY_COMPARE_WITH_TIMEOUT(row->message()->openState(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(row->attachmentCount, 1, 10000);
        QCOMPARE(row->attachmentKinds[0], 5);
        list->doItemsLayout();
        list->viewport()->repaint();
        QVERIFY(!row->attachmentRects[0].isEmpty());

        expectSandboxLine();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row->attachmentRects[0].center());
        PeltoPDFViewer *viewer = openViewer();
        checkOwnWindow(viewer, QStringLiteral("received"));
        QVERIFY(QFile::exists(dataFilePath(DocumentViewer::receivedDocumentName)));

        QPointer<PeltoPDFViewer> closing(viewer);
        viewer->close();
        QTRY_VERIFY(closing.isNull());
        QVERIFY(!QFile::exists(dataFilePath(DocumentViewer::receivedDocumentName)));
    }

    // A PDF in a compose slot opens on a click, and the file stays.
    void composedDocumentOpensInItsOwnWindow()
    {
        const QString pdf = work.filePath(QStringLiteral("to-send.pdf"));
        QVERIFY(QFile::copy(samplePdf(), pdf));
        QVERIFY(screen()->attachFile(pdf));
        AttachmentWidget *slot = screen()->attachmentWidget(0);
        QVERIFY(slot && !slot->isEmptySlot());

        expectSandboxLine();
        QTest::mouseClick(slot, Qt::LeftButton, Qt::NoModifier, slot->rect().center());
        PeltoPDFViewer *viewer = openViewer();
        checkOwnWindow(viewer, QStringLiteral("compose"));

        QPointer<PeltoPDFViewer> closing(viewer);
        viewer->close();
        QTRY_VERIFY(closing.isNull());
        QVERIFY(QFile::exists(pdf));
        slot->clear();
        screen()->checkAvailable();
    }

    // The transparent half is white in the compose preview and in the JPEG
    // that goes out, not black in one of them.
    void transparentPictureSentAsPreviewed()
    {
        QVERIFY(screen()->addImageAttachment(halfTransparent()));
        const QImage previewed = screen()->attachmentImage(0);
        QVERIFY(nearlyWhite(previewed.pixelColor(20, 40)));
        QVERIFY(!previewed.hasAlphaChannel() || previewed.pixelColor(20, 40).alpha() == 255);
        QVERIFY(ScreenGrab::save(screen(), QStringLiteral("ScrSession"), QStringLiteral("messagesPage"),
                                 QStringLiteral("transparentPicture"))
                > 8);

        ui()->message->setFocus();
        QTest::keyClicks(ui()->message, PictureText);
        QTest::keyClick(ui()->message, Qt::Key_Return);
        MessageMember *row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = rowWithText(PictureText)) != nullptr, 10000);
        auto *outbox = dynamic_cast<PeltoCore::PeltoOutbox *>(row->message());
        QVERIFY(outbox);
        QTRY_VERIFY_WITH_TIMEOUT(!outbox->localMsgId().isEmpty(), 30000);
        const QList<PeltoCore::PeltoAttachmentRecord> sent = row->message()->attachments();
        QCOMPARE(sent.size(), 1);
        QImage received;
        QVERIFY(received.loadFromData(sent.first().bytes, "JPG"));
        QVERIFY(nearlyWhite(received.pixelColor(20, 40)));
        const QColor blue = received.pixelColor(100, 40);
        QVERIFY(blue.blue() > 150 && blue.red() < 80);
    }

    // A document's plaintext that a crash left goes at logout.
    void leftoverDocumentGoesAtLogout()
    {
        const QString path = dataFilePath(DocumentViewer::receivedDocumentName);
        QVERIFY(QFile::copy(samplePdf(), path));
        window()->logout();
        QVERIFY(!QFile::exists(path));
    }

    // The real program, started over a data folder with a leftover document,
    // removes it and keeps running; other files stay.
    void leftoverDocumentGoesAtStart()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString data = home.filePath(QStringLiteral("data/Pelto, LLC/Pelto"));
        QVERIFY(QDir().mkpath(data));
        const QString leftover = data + QLatin1Char('/') + DocumentViewer::receivedDocumentName;
        const QString other = data + QStringLiteral("/other.pdf");
        QVERIFY(QFile::copy(samplePdf(), leftover));
        QVERIFY(QFile::copy(samplePdf(), other));

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(PELTO_EXE), QStringList());
        QVERIFY(program.waitForStarted(10000));
        const bool removed = QTest::qWaitFor([&] {
            return !QFile::exists(leftover) || program.state() == QProcess::NotRunning;
        }, 30000);
        const bool running = program.state() == QProcess::Running;
        program.kill();
        program.waitForFinished(5000);
        QVERIFY(removed);
        QVERIFY(running);
        QVERIFY(!QFile::exists(leftover));
        QVERIFY(QFile::exists(other));
    }
};

int main(int argc, char **argv)
{
    // As root the program turns the sandbox off itself; any other user in a
    // container has no sandbox to run.
    if (::geteuid() != 0)
        qputenv(WebEngineSandbox::disableVariable, "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The web classes are linked here, not loaded from the web module.
    PeltoWebViews webViews;
    WebModule::install(&webViews);
    installLinkedMediaMaker();
    tst_SessionAttachments test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionattachments.moc"
