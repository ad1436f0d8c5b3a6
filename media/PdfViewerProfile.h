#ifndef PDFVIEWERPROFILE_H
#define PDFVIEWERPROFILE_H

// The web profile that every document viewer page runs in, apart from any
// other web page of the program. Off the record; nothing leaves it: the only
// addresses it loads are the viewer's own files from our resources and the
// document of each open viewer, both served by this profile's handler of the
// "pelto-pdf" scheme. Every other request (network, local files, the
// program's other resources) is refused.
//
// GUI thread only.

#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

class PdfViewerProfile : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    static const QByteArray scheme;

    // Registers the viewer's scheme with the web engine. Start-up calls it
    // before any web page exists; a later call has no effect.
    static void registerScheme();
    // The one profile, made on first use; it lives as long as the application.
    static PdfViewerProfile *instance();
    // The address of a viewer file in the resources, below ":/res/res/".
    static QUrl viewerFile(const QString &name);
    QWebEngineProfile *profile() const { return webProfile; }

    // Makes a document file reachable for its viewer; returns its address.
    QUrl addDocument(const QString &path);
    void removeDocument(const QUrl &address);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    explicit PdfViewerProfile(QObject *parent);

    QWebEngineProfile *webProfile;
    QHash<QString, QString> documents; // address path -> file
    quint64 nextDocument = 1;
};

// Refuses every request that is not for the viewer's own scheme.
class PdfViewerRequestFilter : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};

#endif
