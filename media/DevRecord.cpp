/*
 * Captures microphone audio into one in-memory buffer, makes the clip from it when the capture
 * finishes, and plays the same buffer back locally. The buffer's position serves both directions:
 * the amount captured while recording, the amount heard while playing. The two therefore exclude
 * each other: startRecording ends playback first, and togglePlayback finishes the capture first.
 * recordedBytes holds the length kept, and the position returns there when playback is stopped.
 */
#include "media/DevRecord.h"

#include "media/VoiceCapturePort.h"
#include "media/VoiceClip.h"
#include "media/VoiceDevices.h"
#include "media/VoicePlaybackPort.h"
#include "media/VoiceResampler.h"

namespace {
constexpr qint64 bytesPerSecond = VoiceClip::captureRate * 2;
// 30 s * 88200 bytes = 2646000 bytes.
constexpr qint64 limitBytes = DevRecord::maxSeconds * bytesPerSecond;
}

std::unique_ptr<DevRecord> DevRecord::create(VoiceDevices &devices)
{
    // Made only to learn whether a clip could be written later; it is dropped when create returns.
    const std::unique_ptr<VoiceResampler> resampler = VoiceClip::makeResampler(VoiceClip::captureRate, VoiceClip::clipRate);
    if (!resampler || !resampler->isValid())
        return nullptr;
    std::unique_ptr<VoiceCapturePort> input = devices.openInput();
    if (!input)
        return nullptr;
    // A microphone that will not start now would leave the panel "recording"
    // nothing.
    QBuffer probe;
    probe.open(QIODevice::WriteOnly);
    if (!input->start(&probe))
        return nullptr;
    // Stopped before probe goes out of scope, because the port was given its address. The same
    // port then does the real captures.
    input->stop();
    return std::unique_ptr<DevRecord>(new DevRecord(devices, std::move(input)));
}

DevRecord::DevRecord(VoiceDevices &voiceDevices, std::unique_ptr<VoiceCapturePort> capture)
    : devices(voiceDevices)
    , input(std::move(capture))
{
    captureBuffer.setBuffer(&captureBytes);
    captureBuffer.open(QIODevice::ReadWrite);
    connect(input.get(), &VoiceCapturePort::notify, this, &DevRecord::update);
    // Writes move the position as well as notify does; captured drops the repeats.
    connect(&captureBuffer, &QIODevice::bytesWritten, this, &DevRecord::captured);
}

DevRecord::~DevRecord()
{
    stopPlayback();
    if (recording)
        finishRecording();
    captureBuffer.close();
}

bool DevRecord::toggleRecording()
{
    if (recording) {
        finishRecording();
    } else {
        captureBuffer.close();
        // The array is changed only while the buffer is closed, so the reopened buffer starts at
        // position 0 over empty bytes.
        captureBytes.clear();
        captureBuffer.open(QIODevice::ReadWrite | QIODevice::Truncate);
        // Otherwise stopPlayback would seek the empty buffer to the old
        // length and the new capture would start with that much silence.
        recordedBytes = 0;
        clipBytes.clear();
        startRecording();
    }
    return recording;
}

void DevRecord::startRecording()
{
    // The earlier bytes are not cleared here; toggleRecording does that before it calls.
    stopPlayback();
    if (recording)
        return;
    shownSeconds = 0;
    recording = input->start(&captureBuffer);
}

void DevRecord::finishRecording()
{
    // Lets callers finish without asking first: with no capture running, the existing clip and
    // length stay as they are.
    if (!recording)
        return;
    input->stop();
    recording = false;
    // The position is read after the input has stopped. A capture of 2700000 bytes is cut to
    // 2646000, one of 100000 is kept whole.
    recordedBytes = qMin(captureBuffer.pos(), limitBytes);
    // Audio past the limit is heard neither here nor by the receiver.
    captureBytes.truncate(int(recordedBytes));
    VoiceClip::fromCapture(captureBytes, &clipBytes);
    captureBuffer.seek(recordedBytes);
}

void DevRecord::stop()
{
    stopPlayback();
    finishRecording();
}

bool DevRecord::togglePlayback()
{
    finishRecording();
    if (localOutput && playing) {
        localOutput->stop();
        playing = false;
        emit audioPos(uint(recordedBytes / bytesPerSecond));
        captureBuffer.seek(recordedBytes);
        releaseOutput();
        return false;
    }
    if (!localOutput) {
        // Reading the position as the length works because finishRecording and the ends of
        // playback leave it at the end of the capture.
        recordedBytes = captureBuffer.pos();
        localOutput = devices.openOutput();
        if (!localOutput)
            return false;
        connect(localOutput.get(), &VoicePlaybackPort::notify, this, &DevRecord::update);
        connect(localOutput.get(), &VoicePlaybackPort::idle, this, &DevRecord::playerState,
                Qt::QueuedConnection);
    }
    captureBuffer.seek(0);
    playing = localOutput->start(&captureBuffer);
    if (!playing) {
        // A failed start must undo the rewind, or the next call would take 0 as the recorded
        // length.
        captureBuffer.seek(recordedBytes);
        releaseOutput();
    }
    return playing;
}

void DevRecord::stopPlayback()
{
    if (localOutput) {
        if (playing)
            localOutput->stop();
        releaseOutput();
    }
    playing = false;
    captureBuffer.seek(recordedBytes);
}

double DevRecord::recordedSeconds() const
{
    return double(recordedBytes) / bytesPerSecond;
}

// Both ports' notify signals arrive here, and recording tells which of them the position belongs
// to.
void DevRecord::update()
{
    if (recording)
        captured();
    else
        emit audioPos(uint(captureBuffer.pos() / bytesPerSecond));
}

// Each new whole second of captured audio, up to the limit.
void DevRecord::captured()
{
    if (!recording)
        return;
    // With 100000 bytes this gives 1, with 150000 still 1 and nothing is emitted, with 176400 it
    // gives 2. Past the limit it stays at 30, so the signal falls silent although the microphone
    // may still write.
    const uint seconds = uint(qMin(captureBuffer.pos(), limitBytes) / bytesPerSecond);
    if (seconds == shownSeconds)
        return;
    shownSeconds = seconds;
    emit audioPos(seconds);
}

void DevRecord::playerState()
{
    // As a clip's player: idle before the capture's end is an underrun.
    if (!localOutput || !captureBuffer.atEnd())
        return;
    emit audioPos(uint(recordedBytes / bytesPerSecond));
    emit playbackDone();
}

// The output may be the sender of the signal being handled: delete it later.
void DevRecord::releaseOutput()
{
    if (!localOutput)
        return;
    // Later signals of the old port no longer reach this object. An idle call already queued finds
    // localOutput null in playerState and returns.
    localOutput->disconnect(this);
    localOutput.release()->deleteLater();
}
