#pragma once

#include <QString>

class QObject;
class QWidget;

// The document viewer as the program opens it: the viewer itself
// (PeltoPDFViewer) is in the web module, loaded on first use (WebModule).
//
// Thread: GUI thread only.
class DocumentViewer
{
public:
    // The data-directory file a received document is written to for viewing.
    static const QString receivedDocumentName;
    // Removes a received document left behind by an earlier run (start-up,
    // logout).
    static void removeLeftoverDocument();

    // Shows `path` in a viewer window of its own (see PeltoPDFViewer for the
    // arguments); the window. Null when the web module cannot be loaded; the
    // file is then removed if `deleteFileOnClose` says so, as the viewer
    // would have.
    static QWidget *open(const QString &path, QObject *mainWindow, bool deleteFileOnClose, QWidget *parent);
};
