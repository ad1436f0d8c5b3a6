/*
 * Shows one picture in a label centred by a layout. The constructor leaves both without a parent;
 * the first setImage or setImageFile installs them through placeLabel, and from then on the widget
 * owns them.
 */
#include "media/ImageViewer.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

ImageViewer::ImageViewer(QWidget *parent)
    : QWidget(parent)
    , layout(new QVBoxLayout())
    , label(new QLabel())
{
    label->setObjectName(QStringLiteral("imageLabel"));
}

ImageViewer::~ImageViewer()
{
    // The layout, once installed, belongs to the widget; the label to the
    // widget once placed.
    if (!layout->parent())
        delete layout;
    if (!label->parent())
        delete label;
}

void ImageViewer::setImage(const QImage &image)
{
    QWidget *over = parentWidget();
    // Without a parent the limit is the image's own size, so nothing is scaled. A 1000x800 parent
    // gives 900x720, and an 1800x720 image then becomes 900x360.
    const QSize limit = over ? QSize(over->width() * 9 / 10, over->height() * 9 / 10) : image.size();
    QPixmap pixmap;
    if (image.width() > limit.width() || image.height() > limit.height()) {
        label->setScaledContents(true);
        pixmap = QPixmap::fromImage(image.scaled(limit, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        pixmap = QPixmap::fromImage(image);
    }
    label->setPixmap(pixmap);
    placeLabel();
    if (over) {
        move(over->x() + (over->width() - pixmap.width()) / 2 - 12,
             over->y() + (over->height() - pixmap.height()) / 2 - 12);
    }
}

void ImageViewer::setImageFile(const QString &path)
{
    // Files are shown at their own size and the window is not moved. An unreadable file gives a
    // null image and so an empty label.
    label->setScaledContents(false);
    label->setPixmap(QPixmap::fromImage(QImage(path)));
    placeLabel();
}

void ImageViewer::placeLabel()
{
    // Both checks make repeated calls harmless to the layout: the label is added once and the
    // layout installed once. setLayout also makes the label a child of this widget.
    if (layout->indexOf(label) < 0)
        layout->addWidget(label, 0, Qt::AlignHCenter | Qt::AlignVCenter);
    if (!layout->parent())
        setLayout(layout);
}

// QWidget's own handler ignores the press, which could pass it on to the parent; an empty one
// leaves it accepted.
void ImageViewer::mousePressEvent(QMouseEvent *)
{
}

void ImageViewer::mouseReleaseEvent(QMouseEvent *)
{
}
