#include "peltowidgets/PeltoWebPage.h"

#include "peltowidgets/WebEngineSandbox.h"

namespace {

// The base page is built first: the sandbox setting must be in place by then.
template <typename T> T preparedEngine(T argument)
{
    WebEngineSandbox::prepare();
    return argument;
}

} // namespace

PeltoWebPage::PeltoWebPage(QObject *parent)
    : QWebEnginePage(preparedEngine(parent))
{
}

PeltoWebPage::PeltoWebPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(preparedEngine(profile), parent)
{
}

PeltoWebPage::~PeltoWebPage() = default;

void PeltoWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int,
                                            const QString &)
{
}
