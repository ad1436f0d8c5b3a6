// Built with media.
#include "session/ScrSession.h"

void ScrSession::onRecord()
{
}

void ScrSession::recording()
{
}

void ScrSession::playback()
{
}

void ScrSession::playbackDone()
{
}

void ScrSession::audioPos(uint)
{
}

void ScrSession::cancelRecord()
{
}

void ScrSession::audioPopup(QString, long)
{
}

void ScrSession::audioPopup(QString)
{
}

void ScrSession::onRecordingDurationChanged(qlonglong)
{
}

void ScrSession::onPlaybackDurationChanged(qlonglong)
{
}
