#include "peltowidgets/PeltoWebPage.h"

PeltoWebPage::PeltoWebPage(QObject *parent)
    : QWebEnginePage(parent)
{
}

PeltoWebPage::PeltoWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
}

PeltoWebPage::~PeltoWebPage() = default;

void PeltoWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                            const QString &)
{
}
