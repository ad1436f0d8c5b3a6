#ifndef VOICEDEVICES_H
#define VOICEDEVICES_H

// Opens the default microphone and the default speaker for voice clips.
// QtVoiceDevices uses Qt Multimedia; tests give their own devices.
//
// Threads: GUI thread only.

#include <memory>

class VoiceCapturePort;
class VoicePlaybackPort;

class VoiceDevices
{
public:
    virtual ~VoiceDevices() = default;
    // Null when there is no such device.
    virtual std::unique_ptr<VoiceCapturePort> openInput() = 0;
    virtual std::unique_ptr<VoicePlaybackPort> openOutput() = 0;
};

class QtVoiceDevices : public VoiceDevices
{
public:
    std::unique_ptr<VoiceCapturePort> openInput() override;
    std::unique_ptr<VoicePlaybackPort> openOutput() override;
};

#endif
