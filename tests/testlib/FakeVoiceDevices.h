#pragma once

// Voice devices without sound hardware: a microphone the test feeds with
// blocks of samples, and a speaker that reads only as far as the test says.

#include "testlib/VoiceSignal.h"

#include "media/VoiceCapturePort.h"
#include "media/VoiceDevices.h"
#include "media/VoicePlaybackPort.h"

#include <QByteArray>
#include <QIODevice>
#include <QPointer>

class FakeVoiceCapture : public VoiceCapturePort
{
    Q_OBJECT

public:
    explicit FakeVoiceCapture(bool starts)
        : starts(starts)
    {
    }
    bool start(QIODevice *device) override
    {
        sink = starts ? device : nullptr;
        return starts;
    }
    void stop() override { sink = nullptr; }
    bool running() const { return sink != nullptr; }
    // Writes the bytes as a capture would and says so, as the device's
    // once-a-second notification does.
    void feed(const QByteArray &bytes)
    {
        if (!sink)
            return;
        sink->write(bytes);
        emit notify();
    }
    // Writes the bytes as a capture would between its notifications, which
    // come by the clock and may be seconds late.
    void feedQuietly(const QByteArray &bytes)
    {
        if (sink)
            sink->write(bytes);
    }

private:
    bool starts;
    QIODevice *sink = nullptr;
};

class FakeVoicePlayback : public VoicePlaybackPort
{
    Q_OBJECT

public:
    bool start(QIODevice *device) override
    {
        source = device;
        ++starts;
        if (source->atEnd())
            emit idle();
        return true;
    }
    void stop() override { source = nullptr; }
    bool running() const { return source != nullptr; }
    // Plays up to bytes more; running out makes the output idle.
    void advance(qint64 bytes)
    {
        if (!source)
            return;
        played.append(source->read(bytes));
        emit notify();
        if (source->atEnd())
            emit idle();
    }
    // The output ran dry before its source did (a busy machine): it says
    // idle, and takes up again with the next advance.
    void underrun() { emit idle(); }

    QByteArray played;
    int starts = 0;

private:
    QIODevice *source = nullptr;
};

class FakeVoiceDevices : public VoiceDevices
{
public:
    std::unique_ptr<VoiceCapturePort> openInput() override
    {
        if (!hasInput)
            return nullptr;
        auto port = std::make_unique<FakeVoiceCapture>(inputStarts);
        input = port.get();
        return port;
    }
    std::unique_ptr<VoicePlaybackPort> openOutput() override
    {
        if (!hasOutput)
            return nullptr;
        auto port = std::make_unique<FakeVoicePlayback>();
        output = port.get();
        return port;
    }

    bool hasInput = true;
    bool inputStarts = true;
    bool hasOutput = true;
    QPointer<FakeVoiceCapture> input;
    QPointer<FakeVoicePlayback> output;
};
