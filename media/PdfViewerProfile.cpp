/*
 * Serves the PDF viewer page and the documents it shows under a scheme of its own. registerScheme
 * must run before the web engine is used; instance then makes the one profile and installs this
 * object as its scheme handler. addDocument maps a made-up address to a file, requestStarted
 * answers for mapped documents and built-in viewer resources, and removeDocument ends the mapping.
 * The request filter blocks other schemes, so what the page loads comes through requestStarted.
 */
#include "media/PdfViewerProfile.h"

#include "peltowidgets/WebEngineSandbox.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace {

const QString documentFolder = QStringLiteral("/document/");
const QString viewerFolder = QStringLiteral("/res/");

QByteArray contentType(const QString &path)
{
    // The types the page depends on are fixed here, because the MIME database can differ between
    // systems. Other names are judged by extension alone, without opening the file.
    if (path.endsWith(QLatin1String(".js")))
        return "text/javascript";
    if (path.endsWith(QLatin1String(".css")))
        return "text/css";
    if (path.endsWith(QLatin1String(".html")))
        return "text/html";
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
}

void replyWithFile(QWebEngineUrlRequestJob *job, const QString &file, const QByteArray &type)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the buffer on its own thread until the job ends.
    auto *buffer = new QBuffer();
    buffer->setData(f.readAll());
    // The buffer has no parent, so the job's end is what frees it. Connected before the reply, it
    // covers a job that ends early too.
    QObject::connect(job, &QObject::destroyed, buffer, &QObject::deleteLater);
    job->reply(type, buffer);
}

} // namespace

const QByteArray PdfViewerProfile::scheme = QByteArrayLiteral("pelto-pdf");

void PdfViewerProfile::registerScheme()
{
    // A scheme may be registered only once, and instance calls this each time.
    static bool done = false;
    if (done)
        return;
    done = true;
    // One host, so the viewer page and its document share an origin; secure
    // and open to the page's own fetches, nothing more.
    QWebEngineUrlScheme viewerScheme(scheme);
    viewerScheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    viewerScheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    viewerScheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(viewerScheme);
}

PdfViewerProfile *PdfViewerProfile::instance()
{
    registerScheme();
    // The profile below is the first web engine object the viewer makes.
    WebEngineSandbox::prepare();
    // Owned by the application object and made on the first call only.
    static PdfViewerProfile *one = new PdfViewerProfile(QCoreApplication::instance());
    return one;
}

QUrl PdfViewerProfile::viewerFile(const QString &name)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(scheme));
    url.setHost(QStringLiteral("viewer"));
    // The first /res is the prefix requestStarted accepts; the whole path also names the Qt
    // resource, so viewer.js becomes :/res/res/viewer.js.
    url.setPath(QStringLiteral("/res/res/") + name);
    return url;
}

PdfViewerProfile::PdfViewerProfile(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
    , webProfile(new QWebEngineProfile(this))
{
    webProfile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    webProfile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    webProfile->setSpellCheckEnabled(false);
    // In place before any page can use the profile, so no request gets past the filter.
    webProfile->setUrlRequestInterceptor(new PdfViewerRequestFilter(webProfile));
    webProfile->installUrlSchemeHandler(scheme, this);
}

QUrl PdfViewerProfile::addDocument(const QString &path)
{
    // The counter alone keeps names apart, even when one file is added twice; the random part
    // keeps them from being guessed from the count. A name looks like /document/7-k3x9.pdf, with
    // nothing that needs URL encoding, so the path of a request matches the key exactly.
    const QString name = documentFolder + QString::number(nextDocument++) + QLatin1Char('-')
                         + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".pdf");
    // Made absolute so that a later change of the working directory does not point the entry at
    // another file.
    documents.insert(name, QFileInfo(path).absoluteFilePath());
    QUrl url;
    url.setScheme(QString::fromLatin1(scheme));
    url.setHost(QStringLiteral("viewer"));
    url.setPath(name);
    return url;
}

void PdfViewerProfile::removeDocument(const QUrl &address)
{
    // Only the mapping goes, not the file. Later requests for the address are denied.
    documents.remove(address.path());
}

void PdfViewerProfile::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    const QString path = url.path();
    // The host must match the one viewerFile and addDocument put in their addresses.
    if (url.host() != QLatin1String("viewer") || job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    } else if (documents.contains(path)) {
        replyWithFile(job, documents.value(path), "application/pdf");
    } else if (path.startsWith(viewerFolder) && !path.contains(QLatin1String("/../"))
               && !path.contains(QLatin1String("/./")) && QFile::exists(QLatin1Char(':') + path)) {
        // The leading colon keeps the lookup in the program's Qt resources, away from the disk.
        // Disk files are reached only through the documents map above.
        replyWithFile(job, QLatin1Char(':') + path, contentType(path));
    } else {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
}

void PdfViewerRequestFilter::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    // QUrl keeps schemes in lower case, so a plain comparison is enough. An https address, for
    // example, is blocked.
    if (info.requestUrl().scheme().toLatin1() != PdfViewerProfile::scheme)
        info.block(true);
}
