/*
 * Decides whether a clicked main-frame link is followed in the view; one that is refused sets a
 * flag, which the next takeRefusedNavigation() reads and clears, and is announced through
 * linkClicked.
 */
#include "contacts/LoginWebPage.h"

LoginWebPage::LoginWebPage(QObject *parent)
    : PeltoWebPage(parent)
{
}

bool LoginWebPage::takeRefusedNavigation()
{
    const bool was = refused;
    refused = false;
    return was;
}

bool LoginWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!delegating || type != NavigationTypeLinkClicked || !isMainFrame)
        return true;
    const QUrl current = this->url();
    // A new path on the same host stays in the view, while going from https to http counts as
    // leaving.
    if (url.scheme() == current.scheme() && url.host() == current.host() && url.port() == current.port())
        return true;
    refused = true;
    emit linkClicked(url);
    return false;
}

QWebEnginePage *LoginWebPage::createWindow(WebWindowType)
{
    return nullptr;
}
