#ifndef VIDEOSURFACE_H
#define VIDEOSURFACE_H

// The camera's viewfinder: takes RGB32 frames and hands each one, mapped,
// to the receivers of videoFrameAvailable during the emission.
//
// Threads: GUI thread (the camera presents its frames there).

#include <QAbstractVideoSurface>
#include <QImage>

class VideoSurface : public QAbstractVideoSurface
{
    Q_OBJECT

public:
    using QAbstractVideoSurface::QAbstractVideoSurface;
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType type = QAbstractVideoBuffer::NoHandle) const override;
    bool present(const QVideoFrame &frame) override;

signals:
    void videoFrameAvailable(const QImage &image, bool bottomToTop);
};

#endif
