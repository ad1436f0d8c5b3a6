// Built with media.
#include "session/ScrSession.h"

void ScrSession::stopAllMedia()
{
}

void ScrSession::attachRecordedVideo()
{
}

void ScrSession::onCamera()
{
}

void ScrSession::onSnapshot()
{
}

void ScrSession::onRecordVideo()
{
}

void ScrSession::onVideoTimer()
{
}

void ScrSession::onBackToConvoButtonClicked()
{
}

void ScrSession::cancelAV()
{
}

void ScrSession::onCameraBrightnessSliderValueChanged(int)
{
}

void ScrSession::onProcessFinished(int)
{
}

void ScrSession::setupMediaDevices()
{
}
