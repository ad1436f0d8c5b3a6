#ifndef SHREDDERTESTVOLUME_H
#define SHREDDERTESTVOLUME_H

// A small file-system fixture for the free-space shredder: fill files are
// real but small, and the volume's free space is what the shredder's query
// seam says, less what the shredder has written, like a real volume.

#include "app/PeltoShredder.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include <atomic>

namespace ShredderTest {

const int smallFile = 4 * PeltoShredder::blockSize;
const quint64 volumeSize = quint64(1) << 30;

inline quint64 bytesIn(const QString &dir, int *files = nullptr)
{
    quint64 sum = 0;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files);
    for (const QFileInfo &info : entries)
        sum += quint64(info.size());
    if (files)
        *files = entries.size();
    return sum;
}

// A volume of volumeSize bytes with `free` bytes available before the
// shredder writes anything.
struct SimulatedVolume
{
    quint64 free = 0;
    bool fails = false;
    std::atomic<int> queries{0};
    std::atomic<quint64> mostWritten{0};

    quint64 note(const QString &dir)
    {
        const quint64 used = bytesIn(dir);
        if (used > mostWritten)
            mostWritten = used;
        return used;
    }

    PeltoShredder::VolumeQuery query()
    {
        return [this](const QString &path, quint64 *available, quint64 *total) {
            ++queries;
            if (fails)
                return false;
            const quint64 used = note(path);
            *available = used >= free ? 0 : free - used;
            *total = volumeSize;
            return true;
        };
    }
};

// Brings a session's shredder to rest and points it at `volume`, which gets
// room for `files` small fill files beside what the shredder holds already
// (a login's background run counts as used); false when it did not rest.
inline bool moveToSmallVolume(PeltoShredder *shredder, SimulatedVolume *volume, int files)
{
    volume->free = PeltoShredder::safetyMargin(volumeSize) + files * quint64(smallFile);
    shredder->stop(false);
    if (!QTest::qWaitFor([shredder] { return shredder->state() == int(PeltoShredder::Idle); }, 5000))
        return false;
    volume->free += bytesIn(shredder->directory());
    shredder->setVolumeQuery(volume->query());
    shredder->setFileSize(smallFile);
    return true;
}

} // namespace ShredderTest

#endif
