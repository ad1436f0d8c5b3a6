// The friend-finder page's switches as the settings store holds them, the
// rows the feature flags allow, and a provider's switch while it imports.

#include "session/ScrSession.h"

#include "session/SessionScreenHost.h"
#include "session/PeltoFriendFinderPage.h"
#include "forms/ui_ScrSession.h"

void ScrSession::loadFriendFinderSettings(QSettings *settings)
{
    // The rows follow the feature flags whenever the page is shown.
    ui->finderPage->showRowsFor(int(main->featureFlags()));
    // The switches are set without a click: no signal of the page follows.
    const bool any = ui->finderPage->loadSettings(settings);
    main->setFinder(any);
}

void ScrSession::setGoogleContactsReady(bool ready)
{
    ui->finderPage->setGoogleIdle(ready);
}

void ScrSession::setYahooContactsReady(bool ready)
{
    ui->finderPage->setYahooIdle(ready);
}

void ScrSession::setOutlookContactsReady(bool ready)
{
    ui->finderPage->setOutlookIdle(ready);
}
