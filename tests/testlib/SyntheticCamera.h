/*
 * Stands in for a camera and its microphone, with the test as the source of the data.
 * SyntheticCameraDevices::open() makes a source and remembers it in last, through which the test
 * reaches it to deliver frames and stills as signals. Sound takes another path: bytes fed to the
 * microphone wait in a buffer until the code under test reads them.
 */
#pragma once

// A camera without hardware: the test hands it frames and stills, and feeds
// its microphone with samples.

#include "media/CameraSource.h"

#include <QByteArray>
#include <QIODevice>

class SyntheticMicrophone : public QIODevice
{
    Q_OBJECT

public:
    SyntheticMicrophone() { open(QIODevice::ReadOnly); }
    // Appends without emitting readyRead, so the bytes wait until a reader asks for them.
    void feed(const QByteArray &bytes) { pending.append(bytes); }
    bool isSequential() const override { return true; }
    // Adds the base class's count, since QIODevice may hold bytes it has already taken from
    // readData() in its own buffer.
    qint64 bytesAvailable() const override { return pending.size() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Hands out at most what is pending: with 100 bytes waiting, a read of 64 gives 64 and the
        // next gives 36. An empty buffer gives 0, meaning no data for now, and not -1, which would
        // mean an error or the end.
        const qint64 n = qMin<qint64>(maxSize, pending.size());
        memcpy(data, pending.constData(), size_t(n));
        pending.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray pending;
};

class SyntheticCameraSource : public CameraSource
{
    Q_OBJECT

public:
    explicit SyntheticCameraSource(bool withMicrophone)
        : mic(withMicrophone ? new SyntheticMicrophone : nullptr)
    {
    }
    // The source owns its microphone, so a pointer got from microphone() is valid no longer than
    // the source.
    ~SyntheticCameraSource() override { delete mic; }
    bool isActive() const override { return active; }
    // Just counts the request. The test answers it by calling still() with an id of its choice.
    void captureStill() override { ++stillRequests; }
    QIODevice *microphone() override { return mic; }
    void shutdown() override { active = false; }

    void deliver(const QImage &image, bool bottomToTop = false)
    {
        emit frameAvailable(image, bottomToTop);
    }
    void still(int id, const QImage &image) { emit stillCaptured(id, image); }

    SyntheticMicrophone *mic;
    bool active = true;
    int stillRequests = 0;
};

class SyntheticCameraDevices : public CameraDevices
{
public:
    explicit SyntheticCameraDevices(int cameras = 1, bool withMicrophone = true)
        : cameras(cameras)
        , withMicrophone(withMicrophone)
    {
    }
    int count() const override { return cameras; }
    std::unique_ptr<CameraSource> open(int index, const QAudioDeviceInfo &) override
    {
        // Valid indexes run from 0 to cameras - 1, so with the default of one camera index 1 gives
        // null and leaves last unchanged.
        if (index < 0 || index >= cameras)
            return nullptr;
        auto made = std::make_unique<SyntheticCameraSource>(withMicrophone);
        // A borrowed pointer: the caller owns the source, and last must not be used once that
        // source is destroyed. A later open() replaces it.
        last = made.get();
        return made;
    }

    int cameras;
    bool withMicrophone;
    SyntheticCameraSource *last = nullptr;
};
