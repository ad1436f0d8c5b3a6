/*
 * Accepts camera frames as RGB32, maps each into memory and emits it as an image together with its
 * scan line direction.
 */
#include "media/VideoSurface.h"

#include <QVideoSurfaceFormat>

QList<QVideoFrame::PixelFormat> VideoSurface::supportedPixelFormats(
    QAbstractVideoBuffer::HandleType) const
{
    return {QVideoFrame::Format_RGB32};
}

bool VideoSurface::present(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return false;
    QVideoFrame mapped(frame);
    if (!mapped.map(QAbstractVideoBuffer::ReadOnly))
        return true;
    // The image wraps the mapped pixels without copying, so a receiver that keeps it past the
    // emission needs its own copy.
    const QImage image(mapped.bits(), mapped.width(), mapped.height(), mapped.bytesPerLine(),
                       QVideoFrame::imageFormatFromPixelFormat(mapped.pixelFormat()));
    const bool bottomToTop = surfaceFormat().scanLineDirection()
                             == QVideoSurfaceFormat::BottomToTop;
    emit videoFrameAvailable(image, bottomToTop);
    mapped.unmap();
    return true;
}
