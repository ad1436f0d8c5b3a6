// Built with session tick and network indicator.
// The session tick: timed pop-ups, the inactivity logout, the countdowns of
// the visible message rows and the spacing of message checks; and the
// network indicator in the status label.

#include "session/ScrSession.h"

#include "app/PeltoAppClock.h"
#include "app/PeltoSessionContext.h"
#include "session/SessionScreenHost.h"
#include "peltowidgets/MessageDelegate.h"
#include "session/PeltoTickSchedule.h"
#include "forms/ui_ScrSession.h"

#include <QPointer>

bool ScrSession::logoutBlocked = false;

void ScrSession::status()
{
    // Pop-up spans and idle time run on the steady clock: setting the
    // machine's clock neither ends nor lengthens them.
    const qint64 time = steadySeconds();
    if (popup && popupExpiry != 0 && time > popupExpiry) {
        delete popup;
        popup = nullptr;
        popupExpiry = 0;
    }
    if (!PeltoSessionContext::current())
        return;
    if (logoutBlocked)
        lastActivityTime = steadySeconds();
    if (main->checkRelogin()
        && PeltoTickSchedule::idleLogoutDue(time - lastActivityTime, autoLogoutInterval, logoutBlocked)) {
        main->logout(false, PeltoUtil::LogoffInactivity);
        return;
    }
    if (ui->contentStack->currentWidget() == ui->messagesPage && messageListDelegate) {
        messageListDelegate->invalidateVisibleRows();
        ui->lvMessages->update();
    }
    PeltoTickSchedule schedule{unsigned(pollCounter), unsigned(pollPeriod)};
    const bool check = schedule.tick(main->secondsSinceConvoActivity());
    pollCounter = int(schedule.counter);
    pollPeriod = int(schedule.period);
    if (check)
        main->refreshStart();
}

void ScrSession::startStatusTimer()
{
    if (statusTimer.isActive() || !PeltoSessionContext::current())
        return;
    attachMainWindowReports();
    statusTimer.start();
}

void ScrSession::attachMainWindowReports()
{
    // Once per main window: tests and a restart within the process build new ones.
    static QPointer<SessionScreenHost> attachedTo;
    if (attachedTo == main)
        return;
    attachedTo = main;
    // A check still running when a session ends must not block the checks of
    // the next session of this process.
    connect(main, &SessionScreenHost::loggingout, main, &SessionScreenHost::resetMessageCheck);
    // The indicator's handler follows the main window's reports of the
    // requests' network status; it attaches itself once this is in place.
    QPointer<SessionScreenHost> window = main;
    PeltoNetworkStatusHandler::setAttacher([window](PeltoNetworkStatusHandler *handler) {
        // A window that is gone attaches nothing; the handler tries again.
        if (!window)
            return QMetaObject::Connection();
        return QObject::connect(
            window, &SessionScreenHost::networkStatusSignal, handler,
            [handler](PeltoService::svcNetStatus_t status) { handler->rcvNetworkStatus(int(status)); },
            Qt::QueuedConnection);
    });
}

void ScrSession::setAutoLogoff(int seconds)
{
    lastActivityTime = steadySeconds();
    autoLogoutInterval = seconds;
}

void ScrSession::slotBlockLogoff()
{
    logoutBlocked = true;
}

void ScrSession::slotAllowLogoff()
{
    logoutBlocked = false;
}

void ScrSession::showStatus(const QString &text, int msec, bool hideAfter)
{
    showTimedMessage(ui->statusDisplay, text, msec, hideAfter);
}

void ScrSession::showNetworkState(PeltoNetworkStatusHandler::PeltoNetworkState state)
{
    if (int(state) == lastNetworkState)
        return;
    lastNetworkState = int(state);
    if (state == PeltoNetworkStatusHandler::Connected) {
        ui->statusDisplay->setStyleSheet(QStringLiteral("background-color:#69bd45;"));
        showStatus(tr("Connected"), 2000, true);
    } else {
        ui->statusDisplay->setStyleSheet(QStringLiteral("background-color:#ef443b;"));
        ui->statusDisplay->setText(tr("No internet connection"));
        ui->statusDisplay->show();
    }
}
