/*
 * Records from a QAudioInput, which it owns, into the caller's sink and forwards the input's
 * one-second notifications.
 */
#include "media/VoiceCapturePort.h"

#include "media/VoiceAudioFormat.h"

#include <QAudioInput>

QtVoiceCapture::QtVoiceCapture(const QAudioDeviceInfo &device, QObject *parent)
    : VoiceCapturePort(parent)
    , input(new QAudioInput(device, VoiceAudioFormat::mono16(44100), this))
{
    input->setNotifyInterval(1000);
    connect(input, &QAudioInput::notify, this, &VoiceCapturePort::notify);
}

QtVoiceCapture::~QtVoiceCapture()
{
    input->stop();
}

bool QtVoiceCapture::start(QIODevice *sink)
{
    input->start(sink);
    // Both checks are needed for success; otherwise the input is stopped before false is returned.
    if (input->error() == QAudio::NoError && input->state() != QAudio::StoppedState)
        return true;
    input->stop();
    return false;
}

void QtVoiceCapture::stop()
{
    input->stop();
}
