// Built with pages.
#include "mainwindow/peltoMain.h"

#include "app/PeltoSessionContext.h"
#include "app/PeltoShredder.h"
#include "app/PeltoUtil.h"
#include "db/PeltoAccount.h"
#include "db/PeltoContactMan.h"
#include "peltowidgets/MessageDelegate.h"
#include "peltowidgets/MessageMember.h"
#include "services/PeltoAccountinfoService.h"
#include "services/PeltoExternalIDLinkService.h"
#include "session/ScrSession.h"

#include <QAction>

#include <phonenumbers/phonenumber.pb.h>

// --- Account information requests of the settings pages --------------------------------

// One account-information request whose completion goes, queued, to the Done
// slot named by its normalised signature.
void peltoMain::startAccountInfo(const char *doneSlot)
{
    auto *service = new PeltoAccountinfoService;
    // The slot is known only at run time, so the connect goes by text and the compiler cannot
    // check it. With a misspelt name Qt only warns: no Done slot would run, the service would not
    // be released and the settings list would stay blocked.
    connect(service, SIGNAL(serviceExecuteDone(PeltoService *)), this, doneSlot, Qt::QueuedConnection);
    connect(service, &PeltoService::networkStatusSignal, this, &peltoMain::networkStatusSignal);
    PeltoService::submit(service);
}

// The common end of the account-information pairs: on success the page is
// shown with the (possibly renewed) session, on failure the error; the
// request is released and the settings list unblocked. Logged out meanwhile:
// only the release.
bool peltoMain::finishAccountInfo(PeltoService *svc, const std::function<void()> &show)
{
    // Copied first because svc must not be read after its release, while the result is still
    // returned at the end.
    const bool success = svc->success;
    if (!loggedIn) {
        PeltoService::release(svc);
        // False even when the request itself succeeded, since no page was shown.
        return false;
    }
    if (success)
        show();
    else
        showMessage(svc->errorText);
    // Has to follow the branch above, where showMessage still reads svc->errorText.
    PeltoService::release(svc);
    emit sessionScreen->switchSettingsPageCompleted();
    return success;
}

void peltoMain::supportStart()
{
    startAccountInfo(SLOT(supportDone(PeltoService *)));
}

// Keeps its own copy of the steps in finishAccountInfo because the outcome is also announced by a
// signal: before the page on success, after the message on failure.
void peltoMain::supportDone(PeltoService *svc)
{
    const bool success = svc->success;
    if (!loggedIn) {
        PeltoService::release(svc);
        return;
    }
    if (success) {
        // The bool argument picks the signal; the overload taking a PeltoService pointer is this
        // slot.
        emit supportDone(true);
        sessionScreen->showSupportPage(PeltoSessionContext::current());
    } else {
        showMessage(svc->errorText);
        emit supportDone(false);
    }
    PeltoService::release(svc);
    emit sessionScreen->switchSettingsPageCompleted();
}

void peltoMain::shredStart()
{
    startAccountInfo(SLOT(shredDone(PeltoService *)));
}

void peltoMain::shredDone(PeltoService *svc)
{
    // The lambda runs inside finishAccountInfo, so current() is looked up when the reply is
    // handled, and only on success while logged in, not when the request was started.
    finishAccountInfo(svc, [this] { sessionScreen->showShredderPage(PeltoSessionContext::current()); });
}

void peltoMain::destructStart()
{
    startAccountInfo(SLOT(destructDone(PeltoService *)));
}

void peltoMain::destructDone(PeltoService *svc)
{
    finishAccountInfo(svc, [this] { sessionScreen->showDefaultDestructionPage(PeltoSessionContext::current()); });
}

void peltoMain::notificationsStart()
{
    startAccountInfo(SLOT(notificationsDone(PeltoService *)));
}

void peltoMain::notificationsDone(PeltoService *svc)
{
    finishAccountInfo(svc, [this] { sessionScreen->showNotificationsPage(); });
}

void peltoMain::autounlockmsgsStart()
{
    startAccountInfo(SLOT(autounlockmsgsDone(PeltoService *)));
}

void peltoMain::autounlockmsgsDone(PeltoService *svc)
{
    finishAccountInfo(svc, [this] { sessionScreen->showAutoUnlockPage(); });
}

void peltoMain::connectionsStart()
{
    startAccountInfo(SLOT(connectionsDone(PeltoService *)));
}

// Also the end of every ID link request: the screen's ending slot hears the
// outcome before the page is refilled.
void peltoMain::connectionsDone(PeltoService *svc)
{
    const bool success = svc->success;
    if (!loggedIn) {
        PeltoService::release(svc);
        return;
    }
    if (success) {
        // connectionDone, without the s, is the outcome signal; connectionsDone is this slot.
        emit connectionDone(true);
        sessionScreen->showIDConnectionsPage(PeltoSessionContext::current());
    } else {
        showMessage(svc->errorText);
        emit connectionDone(false);
    }
    PeltoService::release(svc);
    emit sessionScreen->switchSettingsPageCompleted();
}

void peltoMain::autolockStart()
{
    startAccountInfo(SLOT(autolockDone(PeltoService *)));
}

void peltoMain::autolockDone(PeltoService *svc)
{
    finishAccountInfo(svc, [this] { sessionScreen->showAutoLogoutPage(); });
}

// --- Linking and unlinking IDs -------------------------------------------------------------

void peltoMain::submitIdLink(PeltoService *service)
{
    // Connected before submit, so even a request that ends at once finds its receiver. Queued
    // delivery runs connectionsDone from the event loop, not inside this call.
    connect(service, SIGNAL(serviceExecuteDone(PeltoService *)), this, SLOT(connectionsDone(PeltoService *)),
            Qt::QueuedConnection);
    connect(service, &PeltoService::networkStatusSignal, this, &peltoMain::networkStatusSignal);
    PeltoService::submit(service);
}

void peltoMain::setEmail(QString email, bool remove)
{
    // The first argument is 1 for e-mail and 2 for phone, see setPhone; the address is passed on
    // as given.
    submitIdLink(new PeltoExternalIDLinkService(1, email, remove));
}

void peltoMain::setEmail(QString email)
{
    setEmail(email, false);
}

// A removal goes out even for a number that no longer parses, so a link
// stored in an old form can still be taken away.
bool peltoMain::setPhone(QString phone, bool remove)
{
    // Empty text is refused without a message, for a removal too; the message below is for a
    // non-empty number that cannot be added.
    if (phone.isEmpty())
        return false;
    PeltoUtil::PhoneNumber number;
    if (PeltoUtil::isValidPhoneNumber(phone, &number)) {
        // Adding and removing both send the E.164 form, so the same number typed with other
        // spacing still names the same link. True means only that the request was submitted; its
        // outcome arrives in connectionsDone.
        submitIdLink(new PeltoExternalIDLinkService(2, PeltoUtil::formatPhoneE164(number), remove));
        return true;
    }
    if (remove) {
        submitIdLink(new PeltoExternalIDLinkService(2, phone, true));
        return true;
    }
    showMessage(tr("Invalid phone number."));
    return false;
}

bool peltoMain::setPhone(QString phone)
{
    return setPhone(phone, false);
}

// --- Preferences ---------------------------------------------------------------------------

void peltoMain::setFontSize(QAction *action)
{
    // A null action counts as -1 and leaves the setting alone; sizes from 0 up are accepted.
    const int size = action ? action->data().toInt() : -1;
    if (size < 0)
        return;
    settings.setValue(QLatin1String(PeltoSettings::Font), size);
    // The shared size changes before the rows are invalidated, so rows laid out again use the new
    // one. The screen or its delegate may not exist yet; the stored size and the shared one are
    // set regardless.
    MessageMember::setFontSize(size);
    if (sessionScreen && sessionScreen->messageDelegate())
        sessionScreen->messageDelegate()->invalidateAllRows();
}

void peltoMain::setTraySupport(bool enabled)
{
    settings.setValue(QLatin1String(PeltoSettings::Tray), enabled);
    // Shown again only after the value is stored, so a page that reads the setting finds the new
    // one.
    sessionScreen->showNotificationsPage();
}

void peltoMain::setTrayNetwork(bool enabled)
{
    settings.setValue(QLatin1String(PeltoSettings::TrayNetwork), enabled);
}

void peltoMain::setAudioSupport(bool enabled)
{
    settings.setValue(QLatin1String(PeltoSettings::Audio), enabled);
    sessionScreen->showNotificationsPage();
}

void peltoMain::setAudioDestruct(bool enabled)
{
    settings.setValue(QLatin1String(PeltoSettings::AudioDestruct), enabled);
}

void peltoMain::setAutologoff(ulong seconds)
{
    // Nothing is written to settings here; the session screen receives the time and then shows the
    // page again. The value must fit an int, at most 2147483647 seconds.
    sessionScreen->setAutoLogoff(int(seconds));
    sessionScreen->showAutoLogoutPage();
}

// --- The account's shredder, friend finder and default destruct time -----------------------

void peltoMain::setShredderState(bool enabled)
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    if (!context || !context->account)
        return;
    context->account->afEnable = enabled;
    // The flag is raised after the field changes and before save(), the same order as in
    // setShredderSpeed and setFinder.
    context->account->modified = true;
    context->account->save();
    // The choice is already saved at this point, so without a shredder it is kept in the account
    // and only the start or stop is left out.
    if (!context->shredder)
        return;
    if (enabled)
        context->shredder->start();
    else
        context->shredder->stop(false);
}

void peltoMain::setShredderSpeed(int value)
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    if (!context || !context->account)
        return;
    context->account->afSpeed = value;
    context->account->modified = true;
    context->account->save();
    // The speed is saved with or without a shredder; one that exists is told at once, without
    // being restarted.
    if (context->shredder)
        context->shredder->setSpeed(value);
}

// The shredder's thread reports on the session screen's signals, which reach
// the screen's slots queued in the GUI thread.
void peltoMain::startSuperShredder()
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    if (!context || !context->shredder)
        return;
    PeltoShredder *shredder = context->shredder;
    // This can be called again for the same shredder. Without the unique connection every further
    // call would add another link, and each progress report would then arrive several times.
    connect(shredder, &PeltoShredder::superShredderProgress, sessionScreen, &ScrSession::signalSuperShredderProgress,
            Qt::UniqueConnection);
    connect(shredder, &PeltoShredder::superShredderDone, sessionScreen, &ScrSession::signalSuperShredderDone,
            Qt::UniqueConnection);
    // Started only after both connections are made, so that no early report is lost.
    shredder->startSuperShred();
}

void peltoMain::stopSuperShredder()
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    if (context && context->shredder)
        context->shredder->cancelSuperShred();
}

void peltoMain::cancelSuperShredder()
{
    stopSuperShredder();
}

void peltoMain::setFinder(bool enabled)
{
    // The finder can be on only if at least one of the low eight feature bits is set. With flags
    // 0x100 the mask gives 0 and a request to enable is stored as false; with 0x101 it gives 1 and
    // the request stands.
    const bool value = (featureFlags & 0xff) != 0 && enabled;
    // The masked value is stored, not the requested one, and this happens even when no account is
    // loaded.
    settings.setValue(QLatin1String(PeltoSettings::Finder), value);
    PeltoSessionContext *context = PeltoSessionContext::current();
    if (!context || !context->account)
        return;
    context->account->isFriendFinderEnabled = value;
    context->account->modified = true;
    context->account->save();
    PeltoCore::PeltoContactMan *contacts = context->contactMan;
    // Compared with the contact manager's own flag, so the finder is started or stopped only on a
    // real change; repeating the same choice just saves the account again.
    if (!contacts || contacts->friendFinderEnabled == value)
        return;
    contacts->friendFinderEnabled = value;
    if (value)
        contacts->startFriendFinder();
    else
        contacts->stopFriendFinder();
}

// The default destruct time chosen on the screen becomes the account's,
// sealed by the session; a failed sealing changes nothing, the page is
// refreshed either way.
void peltoMain::setDestruct()
{
    PeltoSessionContext *context = PeltoSessionContext::current();
    if (!context)
        return;
    // The time is read from the screen before the page is shown again, as the refresh may replace
    // what was chosen there.
    context->setDefaultTtl(sessionScreen->defaultDestructTime());
    sessionScreen->showDefaultDestructionPage(context);
}

void peltoMain::setAutolock()
{
}
