#ifndef TESTPICTURES_H
#define TESTPICTURES_H

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

// A small picture of one colour as PNG bytes: an attachment the core takes
// as a picture, different for every colour.
inline QByteArray smallPngBytes(const QColor &colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

#endif
