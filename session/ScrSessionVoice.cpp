// Built with media.
// The voice panel of the message page: the screen's voice slots hand over
// to VoicePanel, which drives the form's panel widgets and the main
// window's recorder; what the panel asks of the rest of the screen is
// connected in setupMediaDevices (ScrSessionCapture.cpp).
#include "session/ScrSession.h"

#include "forms/ui_ScrSession.h"
#include "media/VoicePanel.h"
#include "session/SessionScreenHost.h"

void ScrSession::onRecord()
{
    if (voicePanel)
        voicePanel->onRecord();
    adoptVoicePopup();
}

void ScrSession::recording()
{
    if (voicePanel)
        voicePanel->recording();
    adoptVoicePopup();
}

void ScrSession::playback()
{
    if (voicePanel)
        voicePanel->playback();
    adoptVoicePopup();
}

// The recorder's signals reach the panel directly (VoiceMedia); these slots
// are the screen's way in for everyone else.
void ScrSession::playbackDone()
{
    if (voicePanel)
        voicePanel->playbackDone();
    adoptVoicePopup();
}

void ScrSession::audioPos(uint secs)
{
    if (voicePanel)
        voicePanel->audioPos(secs);
    adoptVoicePopup();
}

void ScrSession::cancelRecord()
{
    if (voicePanel) {
        voicePanel->cancelRecord();
        return;
    }
    if (main) {
        main->destroyAudioRecorder();
        main->destroyAudioPlayer();
    }
    enableComposeTools();
}

void ScrSession::audioPopup(QString text, long timeout)
{
    if (!voicePanel)
        return;
    voicePanel->audioPopup(text, timeout);
    adoptVoicePopup();
}

void ScrSession::audioPopup(QString text)
{
    audioPopup(text, 0);
}

void ScrSession::onRecordingDurationChanged(qlonglong)
{
}

void ScrSession::onPlaybackDurationChanged(qlonglong)
{
}

bool ScrSession::voiceReturnReleased()
{
    return voicePanel && voicePanel->returnReleased();
}

bool ScrSession::isVoicePanelOpen() const
{
    return ui->audioFrame->isVisible();
}

int ScrSession::voiceClipTtl() const
{
    return composeDestructTime > 0 ? composeDestructTime : 0;
}

void ScrSession::adoptVoicePopup()
{
    if (!voicePanel || !voicePanel->popup())
        return;
    if (popup && popup != voicePanel->popup())
        delete popup;
    popup = voicePanel->popup();
    popupExpiry = voicePanel->popupExpiry();
}
