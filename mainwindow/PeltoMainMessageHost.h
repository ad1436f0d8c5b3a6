#pragma once

#include "peltowidgets/PeltoMessageHost.h"

class peltoMain;

// The main window as the message list's host: the rows and attachment slots
// reach the window's features, viewers' parents, sounds and row actions
// through it. Registered while the main window lives; without it the list
// takes no mouse input.
//
// Threads: GUI thread only.
class PeltoMainMessageHost : public PeltoMessageHost
{
public:
    explicit PeltoMainMessageHost(peltoMain *main) : main(main) {}

    int featureFlags() override;
    QWidget *mainWindow() override;
    QWidget *currentScreen() override;
    bool autoOpenArrivals() override;
    void openMessage(PeltoCore::PeltoMessage *message) override;
    void playIncomingSound(PeltoCore::PeltoMessage *message) override;
    void playDestructSound() override;
    void destroyAudioPlayer() override;
    void showUser(PeltoCore::PeltoUser *user) override;
    void acceptKeyVerification(PeltoCore::PeltoMessage *message) override;
    void answerKeyVerification(PeltoCore::PeltoMessage *message) override;
    void deleteMessage(PeltoCore::PeltoMessage *message) override;

private:
    peltoMain *main;
};
