// The web views come from a module loaded on first use: the real program
// reaches its login window without Qt WebEngine in memory, the module finds
// every one of our symbols it needs in the program, and the first document
// opened loads it and shows the page. This suite links none of the web
// classes and exports its symbols as the program does.

#include "contacts/SignInDialog.h"
#include "media/DocumentViewer.h"
#include "peltowidgets/WebModule.h"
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

// The mapped files of process `pid` whose path contains `part`.
QStringList mappedFiles(const QString &pid, const QString &part)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no maps)")};
    QSet<QString> files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash >= 0 && line.indexOf(part.toUtf8(), slash) >= 0)
            files.insert(QString::fromUtf8(line.mid(slash)));
    }
    return files.values();
}

// The dynamic symbols of `file`: defined ones, or the undefined ones that
// name no library version (ours, not a system library's).
QSet<QString> dynamicSymbols(const QString &file, bool defined)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), defined ? QStringLiteral("--defined-only")
                                                                   : QStringLiteral("--undefined-only"),
                                    file});
    if (!nm.waitForFinished(60000) || nm.exitCode() != 0)
        return {};
    QSet<QString> symbols;
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        const QString name = QString::fromUtf8(fields.last());
        const QByteArray kind = fields.at(fields.size() - 2);
        if (defined)
            symbols.insert(name.section(QLatin1Char('@'), 0, 0));
        else if (kind == "U" && !name.contains(QLatin1Char('@')))
            symbols.insert(name);
    }
    return symbols;
}

// The defined dynamic symbols of every library `file` needs. In a sanitized
// build these hold the runtime's hooks, which name no version either.
QSet<QString> symbolsOfNeededLibraries(const QString &file)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {file});
    if (!ldd.waitForFinished(60000) || ldd.exitCode() != 0)
        return {};
    QSet<QString> symbols;
    for (const QByteArray &line : ldd.readAllStandardOutput().split('\n')) {
        const int arrow = line.indexOf("=> /");
        if (arrow < 0)
            continue;
        const QByteArray path = line.mid(arrow + 3).split(' ').first();
        symbols.unite(dynamicSymbols(QString::fromUtf8(path), true));
    }
    return symbols;
}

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

private:
    QProcess *startProgram(const QString &runtimeDir, const QString &dataHome);
};

QProcess *TestWebModule::startProgram(const QString &runtimeDir, const QString &dataHome)
{
    auto *process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(PELTO_EXE), QStringList());
    return process;
}

void TestWebModule::programStartsWithoutTheWebEngine()
{
    QTemporaryDir runtime;
    QTemporaryDir data;
    QVERIFY(runtime.isValid() && data.isValid());
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess *first = startProgram(runtime.path(), data.path());
    QVERIFY(first->waitForStarted(10000));
    // Its data directory is made once it holds the instance lock; a second
    // start from then on finds it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(data.filePath(QStringLiteral("Pelto, LLC/Pelto"))).isDir(), 30000);
    // A second start hands over to the first and ends well only once the
    // first answers from its event loop, which runs after its login window
    // is made and shown.
    QProcess *second = startProgram(runtime.path(), data.path());
    QVERIFY(second->waitForFinished(60000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
    const QString pid = QString::number(first->processId());
    QVERIFY(!mappedFiles(pid, QStringLiteral("libQt5Widgets")).isEmpty());
    QCOMPARE(mappedFiles(pid, QStringLiteral("libQt5WebEngine")), QStringList());
    QCOMPARE(mappedFiles(pid, QLatin1String(WebModule::fileName)), QStringList());
    first->kill();
    first->waitForFinished(10000);
}

void TestWebModule::moduleFindsItsSymbolsInTheProgram()
{
    const QSet<QString> needed = dynamicSymbols(QStringLiteral(PELTO_WEB_MODULE), false);
    const QSet<QString> exported = dynamicSymbols(QStringLiteral(PELTO_EXE), true);
    QVERIFY(!needed.isEmpty());
    QVERIFY(!exported.isEmpty());
    QSet<QString> unresolved = needed - exported;
    if (!unresolved.isEmpty())
        unresolved -= symbolsOfNeededLibraries(QStringLiteral(PELTO_WEB_MODULE));
    QStringList missing = unresolved.values();
    missing.sort();
    QCOMPARE(missing, QStringList());
}

void TestWebModule::documentLoadsTheModuleOnFirstUse()
{
    const QString self = QString::number(QCoreApplication::applicationPid());
    QCOMPARE(mappedFiles(self, QStringLiteral("libQt5WebEngine")), QStringList());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdf = PdfViewerTest::makePdf(dir.filePath(QStringLiteral("first.pdf")), QStringLiteral("First"));
    WebModule::setModulePath(QStringLiteral(PELTO_WEB_MODULE));

    QPointer<QWidget> viewer = DocumentViewer::open(pdf, nullptr, false, nullptr);
    QVERIFY(viewer);
    QVERIFY(!mappedFiles(self, QStringLiteral("libQt5WebEngineCore")).isEmpty());
    QVERIFY(!mappedFiles(self, QLatin1String(WebModule::fileName)).isEmpty());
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
