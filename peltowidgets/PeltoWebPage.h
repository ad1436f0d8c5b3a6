#pragma once

#include <QWebEnginePage>

// The page behind the document viewer. Its scripts are ours (pdf.js, loaded
// from the program's resources), and their console chatter would otherwise
// land in the program's log, so it is dropped here. The sign-in dialogs'
// pages derive from it. Its constructors run WebEngineSandbox::prepare()
// before the engine's page is made.
//
// Thread: GUI thread only, like every QWebEnginePage.
//
// Qt WebEngine offers no hook to keep a long-running script from being
// interrupted; Chromium never asks, so there is nothing to override for it.
class PeltoWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit PeltoWebPage(QObject *parent = nullptr);
    PeltoWebPage(QWebEngineProfile *profile, QObject *parent = nullptr);
    ~PeltoWebPage() override;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;
};
