/*
 * Plays the source through a QAudioOutput and turns its notifications and state changes into the
 * port's signals.
 */
#include "media/VoicePlaybackPort.h"

#include "media/VoiceAudioFormat.h"

#include <QAudioOutput>

QtVoicePlayback::QtVoicePlayback(const QAudioDeviceInfo &device, QObject *parent)
    : VoicePlaybackPort(parent)
    , output(new QAudioOutput(device, VoiceAudioFormat::mono16(44100), this))
{
    output->setNotifyInterval(250);
    connect(output, &QAudioOutput::notify, this, &VoicePlaybackPort::notify);
    connect(output, &QAudioOutput::stateChanged, this, &QtVoicePlayback::stateChanged);
}

QtVoicePlayback::~QtVoicePlayback()
{
    output->stop();
}

bool QtVoicePlayback::start(QIODevice *source)
{
    output->start(source);
    // QAudioOutput::start returns nothing here, so failure is read from the error and state
    // straight afterwards.
    if (output->error() == QAudio::NoError && output->state() != QAudio::StoppedState)
        return true;
    output->stop();
    return false;
}

void QtVoicePlayback::stop()
{
    output->stop();
}

void QtVoicePlayback::stateChanged(QAudio::State state)
{
    // Other states are not passed on, so a deliberate stop() does not look like the end of the
    // samples.
    if (state == QAudio::IdleState)
        emit idle();
}
