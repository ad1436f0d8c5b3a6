/*
 * Opens a document window through the web module's maker and clears away document files. With no
 * maker there is no viewer to honour deleteFileOnClose, so open removes the file itself; otherwise
 * path and flag go to the viewer.
 */
#include "media/DocumentViewer.h"

#include "app/PeltoGlobals.h"
#include "peltowidgets/WebModule.h"
#include "peltowidgets/WebViewMaker.h"

#include <QWidget>

const QString DocumentViewer::receivedDocumentName = QStringLiteral("pdfdoc.pdf");

void DocumentViewer::removeLeftoverDocument()
{
    removeDataFile(receivedDocumentName);
}

QWidget *DocumentViewer::open(const QString &path, QObject *mainWindow, bool deleteFileOnClose, QWidget *parent)
{
    WebViewMaker *maker = WebModule::maker();
    if (!maker) {
        if (deleteFileOnClose)
            removeDataFile(path);
        return nullptr;
    }
    QWidget *viewer = maker->documentViewer(path, mainWindow, deleteFileOnClose, parent);
    viewer->show();
    return viewer;
}
