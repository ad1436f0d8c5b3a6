/*
 * Passes the message list's requests straight to the main window, keeping no state but the pointer
 * to it. The pointer is used without a null check, so the main window must outlive every call. The
 * one decision made here is whether arriving messages may open by themselves.
 */
#include "mainwindow/PeltoMainMessageHost.h"

#include "mainwindow/peltoMain.h"
#include "session/ScrSession.h"

int PeltoMainMessageHost::featureFlags()
{
    return int(main->featureFlags);
}

QWidget *PeltoMainMessageHost::mainWindow()
{
    return main;
}

QWidget *PeltoMainMessageHost::currentScreen()
{
    return main->currentScreen();
}

// Only where the user is looking: the session screen in front, expanded and
// not minimised, showing the messages page.
bool PeltoMainMessageHost::autoOpenArrivals()
{
    // The screen pointer is tested before its own methods are called, so without a session screen
    // the answer is false.
    ScrSession *screen = main->sessionScreenWidget();
    return main->autoUnlockMessages() && screen && main->currentScreen() == screen && !screen->isMinimized()
           && screen->isExpanded() && screen->isMessagesPageShown() && main->isForegroundWindow();
}

void PeltoMainMessageHost::openMessage(PeltoCore::PeltoMessage *message)
{
    // PeltoMainSessionHost returns a bool from the same call; this interface has no result, so it
    // is dropped here.
    main->openMessage(message);
}

void PeltoMainMessageHost::playIncomingSound(PeltoCore::PeltoMessage *message)
{
    main->playIncomingSound(message);
}

void PeltoMainMessageHost::playDestructSound()
{
    main->playDestructSound();
}

void PeltoMainMessageHost::destroyAudioPlayer()
{
    main->destroyAudioPlayer();
}

void PeltoMainMessageHost::showUser(PeltoCore::PeltoUser *user)
{
    main->showUser(user);
}

void PeltoMainMessageHost::acceptKeyVerification(PeltoCore::PeltoMessage *message)
{
    main->acceptKeyVerification(message);
}

void PeltoMainMessageHost::answerKeyVerification(PeltoCore::PeltoMessage *message)
{
    main->answerKeyVerification(message);
}

void PeltoMainMessageHost::deleteMessage(PeltoCore::PeltoMessage *message)
{
    main->deleteMessage(message);
}
