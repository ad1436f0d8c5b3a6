#pragma once

#include "peltowidgets/PeltoWebPage.h"

// The page of a provider sign-in dialog. While external links are delegated
// (the default), a link click that leaves the page's site is not followed: it
// is reported through linkClicked for the dialog to hand to the system
// browser. Otherwise links are followed inside the view. Certificate errors keep the engine's default:
// the load is refused.
//
// Thread: GUI thread only.
class LoginWebPage : public PeltoWebPage
{
    Q_OBJECT

public:
    explicit LoginWebPage(QObject *parent = nullptr);

    // True once after a navigation was refused here; the engine reports such
    // a navigation as a failed load, which is no network failure.
    bool takeRefusedNavigation();

    void setDelegateExternalLinks(bool delegate) { delegating = delegate; }
    bool delegatesExternalLinks() const { return delegating; }

signals:
    void linkClicked(const QUrl &url);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    // Pages that open windows get none.
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    bool refused = false;
    bool delegating = true;
};
