#ifndef PELTOPDFVIEWER_H
#define PELTOPDFVIEWER_H

// Shows a PDF file with pdf.js from the program's resources, in a modal
// window of its own (also when given a parent) that deletes itself when
// closed. The page runs in its own web profile (PdfViewerProfile): it
// reaches nothing but the viewer's files and this one document. A received
// document (DocumentViewer::receivedDocumentName) is removed from the data
// directory when its viewer goes; the viewer closes at logout. It is part of
// the web module: the program opens it through DocumentViewer.
//
// GUI thread only.

#include <QUrl>
#include <QWebEngineView>

class PeltoWebPage;

class PeltoPDFViewer : public QWebEngineView
{
    Q_OBJECT

public:
    // `mainWindow` (may be null) must have the signal loggingout().
    PeltoPDFViewer(const QString &filePath, QObject *mainWindow, bool deleteFileOnClose,
                   QWidget *parent = nullptr);
    ~PeltoPDFViewer() override;

    // The address the viewer page loads, for this viewer's document.
    QUrl viewerUrl() const;

private:
    QString filePath;
    bool deleteFileOnClose;
    QUrl documentUrl;
    PeltoWebPage *webPage;
};

#endif
