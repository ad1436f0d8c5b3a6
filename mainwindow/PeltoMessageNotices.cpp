/*
 * Turns a report of new messages into a sound request and, if the settings allow, a tray balloon.
 */
#include "mainwindow/PeltoMessageNotices.h"

#include "db/PeltoConvo.h"
#include "db/PeltoUser.h"
#include "mainwindow/PeltoSettings.h"
#include "mainwindow/PeltoSounds.h"
#include "mainwindow/PeltoTray.h"

PeltoMessageNotices::PeltoMessageNotices(PeltoSettings &settings, PeltoSounds &sounds, PeltoTray &tray)
    : settings(settings), sounds(sounds), tray(tray)
{
}

QString PeltoMessageNotices::balloonTitle(PeltoCore::PeltoConvo *convo)
{
    // Keep this ahead of the group return: the lookup can also set the last sender, which a named
    // group would otherwise skip.
    PeltoCore::PeltoUser *sender = convo->lastUser(true);
    if (convo->memberList().size() > 1) {
        const QString group = convo->vGroupTag();
        if (!group.isEmpty())
            return group;
    }
    return sender ? sender->displayName() : QString();
}

void PeltoMessageNotices::notifyNewMessages(PeltoCore::PeltoConvo *convo, const PeltoNotifyList *openMessages)
{
    // The list object itself, not messages(): telling whether it is the one on
    // screen needs no load of its rows.
    sounds.playNewMessagesSound(&convo->messageList == openMessages);
    // With either switch off, balloonTitle() is not called, so its side effect does not happen
    // either.
    if (settings.tray() && settings.trayConvos())
        tray.showNewMessages(balloonTitle(convo), convo->unreadMessages);
}
