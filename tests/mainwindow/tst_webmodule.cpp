// The web views come from a module loaded on first use: the real program
// reaches its login window without Qt WebEngine in memory, the module finds
// every one of our symbols it needs in the program, and the first document
// opened loads it and shows the page. This suite links none of the web
// classes and exports its symbols as the program does.

#include "contacts/SignInDialog.h"
#include "media/DocumentViewer.h"
#include "peltowidgets/WebModule.h"
#include "testlib/LoadedModuleSupport.h"
#include "testlib/PdfSample.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <unistd.h>

namespace {

// How many pixels of `image` are close to `color`.
int pixelsOf(const QImage &image, const QColor &color)
{
    const QImage picture = image.convertToFormat(QImage::Format_RGB32);
    int close = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = line[x];
            if (qAbs(qRed(pixel) - color.red()) < 24 && qAbs(qGreen(pixel) - color.green()) < 24
                && qAbs(qBlue(pixel) - color.blue()) < 24)
                ++close;
        }
    }
    return close;
}

} // namespace

class TestWebModule : public QObject
{
    Q_OBJECT

private slots:
    void programStartsWithoutTheWebEngine();
    void moduleFindsItsSymbolsInTheProgram();
    void documentLoadsTheModuleOnFirstUse();
    void signInDialogComesFromTheModule();
};

void TestWebModule::programStartsWithoutTheWebEngine()
{
    QString failure;
    const QStringList mapped = LoadedModule::mappedAtLoginWindow(
        QStringLiteral(PELTO_EXE),
        {QStringLiteral("libQt5Widgets"), QStringLiteral("libQt5WebEngine"), QLatin1String(WebModule::fileName)},
        &failure);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(mapped.filter(QStringLiteral("libQt5Widgets")).size() > 0);
    QCOMPARE(mapped.filter(QStringLiteral("libQt5Widgets")), mapped);
}

void TestWebModule::moduleFindsItsSymbolsInTheProgram()
{
    QCOMPARE(LoadedModule::symbolsMissingFromProgram(QStringLiteral(PELTO_WEB_MODULE), QStringLiteral(PELTO_EXE)),
             QStringList());
}

void TestWebModule::documentLoadsTheModuleOnFirstUse()
{
    const qint64 self = QCoreApplication::applicationPid();
    QCOMPARE(LoadedModule::mappedFiles(self, {QStringLiteral("libQt5WebEngine")}), QStringList());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdf = PdfViewerTest::makePdf(dir.filePath(QStringLiteral("first.pdf")), QStringLiteral("First"));
    WebModule::setModulePath(QStringLiteral(PELTO_WEB_MODULE));

    QPointer<QWidget> viewer = DocumentViewer::open(pdf, nullptr, false, nullptr);
    QVERIFY(viewer);
    QVERIFY(!LoadedModule::mappedFiles(self, {QStringLiteral("libQt5WebEngineCore")}).isEmpty());
    QVERIFY(!LoadedModule::mappedFiles(self, {QLatin1String(WebModule::fileName)}).isEmpty());
    QVERIFY(viewer->isWindow());
    QVERIFY(viewer->isVisible());
    // The page shows the document: its block (some 80 x 40 pixels at the
    // viewer's zoom) appears in the window.
    const QString renders = qEnvironmentVariable("PELTO_BUILD_DIR", QDir::tempPath()) + QStringLiteral("/renders");
    QDir().mkpath(renders);
    const QString grab = renders + QStringLiteral("/WebModule-firstDocument.png");
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QImage image = viewer->grab().toImage();
            image.save(grab);
            return pixelsOf(image, PdfViewerTest::blockColor()) > 1000;
        }(),
        30000);
    viewer->close();
    QTRY_VERIFY(viewer.isNull());
    QVERIFY(QFile::exists(pdf));
}

void TestWebModule::signInDialogComesFromTheModule()
{
    SignInDialog *dialog = SignInDialog::make(WebViewMaker::SignIn::Outlook, QStringLiteral("https://back.example/"),
                                              nullptr);
    QVERIFY(dialog);
    QCOMPARE(dialog->metaObject()->className(), "OutlookLoginDialog");
    QVERIFY(dialog->authorizationCode().isEmpty());
    delete dialog;
    // Its web view goes by deferred deletion, before the web profile does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int main(int argc, char **argv)
{
    // As root the module turns the sandbox off itself; any other user in a
    // container has no sandbox to run.
    if (::geteuid() != 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    TestWebModule test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webmodule.moc"
