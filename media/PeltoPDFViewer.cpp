#include "media/PeltoPDFViewer.h"

#include "app/PeltoGlobals.h"
#include "media/PdfViewerProfile.h"
#include "peltowidgets/PeltoWebPage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QUrlQuery>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

static void initViewerResources()
{
    Q_INIT_RESOURCE(pdfviewer);
}

PeltoPDFViewer::PeltoPDFViewer(const QString &path, QObject *mainWindow, bool deleteOnClose, QWidget *parent)
    : QWebEngineView(parent)
    , filePath(path)
    , deleteFileOnClose(deleteOnClose)
{
    initViewerResources();
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Pelto PDF Viewer"));
    setWindowModality(Qt::ApplicationModal);
    // A window of its own whatever the parent: as a child of a hidden main
    // window it would never be seen.
    setWindowFlags((windowFlags() & ~Qt::WindowMinimizeButtonHint) | Qt::Window | Qt::CustomizeWindowHint);
    // A page's width and most of its height, within the screen.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        resize(QSize(700, 900).boundedTo(screen->availableSize() * 0.9));

    PdfViewerProfile *viewerProfile = PdfViewerProfile::instance();
    viewerProfile->profile()->clearHttpCache();
    webPage = new PeltoWebPage(viewerProfile->profile(), this);
    // This page's own settings: local content reaches no file and no remote
    // address; nothing else of the program's web pages changes.
    QWebEngineSettings *settings = webPage->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    setPage(webPage);

    documentUrl = viewerProfile->addDocument(filePath);
    load(viewerUrl());

    if (mainWindow)
        connect(mainWindow, SIGNAL(loggingout()), this, SLOT(close()));
}

PeltoPDFViewer::~PeltoPDFViewer()
{
    PdfViewerProfile::instance()->removeDocument(documentUrl);
    if (deleteFileOnClose)
        removeDataFile(filePath);
}

QUrl PeltoPDFViewer::viewerUrl() const
{
    QUrl url = PdfViewerProfile::viewerFile(QStringLiteral("viewer.html"));
    url.setQuery(QStringLiteral("disableWorker&file=")
                 + QString::fromLatin1(QUrl::toPercentEncoding(documentUrl.toString())));
    return url;
}
