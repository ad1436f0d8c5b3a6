#ifndef TESTPICTURES_H
#define TESTPICTURES_H

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

// A picture of one colour as the bytes of a file of that format: an
// attachment the core and the rows take as a picture, different for every
// colour.
inline QByteArray pictureFileBytes(const QColor &colour, const QSize &size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A small one, as PNG bytes.
inline QByteArray smallPngBytes(const QColor &colour)
{
    return pictureFileBytes(colour, QSize(8, 8), "PNG");
}

#endif
