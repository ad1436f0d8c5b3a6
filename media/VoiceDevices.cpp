#include "media/VoiceDevices.h"

#include "media/VoiceAudioFormat.h"
#include "media/VoiceCapturePort.h"
#include "media/VoicePlaybackPort.h"

#include <QAudioDeviceInfo>

namespace {

// The clip conversions read and write mono 16-bit at 44100 Hz; a device that
// cannot take that exact format would record or play noise.
bool takesVoiceFormat(const QAudioDeviceInfo &device)
{
    return !device.isNull() && device.isFormatSupported(VoiceAudioFormat::mono16(44100));
}

} // namespace

std::unique_ptr<VoiceCapturePort> QtVoiceDevices::openInput()
{
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    if (!takesVoiceFormat(device))
        return nullptr;
    return std::make_unique<QtVoiceCapture>(device);
}

std::unique_ptr<VoicePlaybackPort> QtVoiceDevices::openOutput()
{
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    if (!takesVoiceFormat(device))
        return nullptr;
    return std::make_unique<QtVoicePlayback>(device);
}
