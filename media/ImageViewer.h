#ifndef IMAGEVIEWER_H
#define IMAGEVIEWER_H

// Shows a picture attachment in a window over its parent: scaled down to 90%
// of the parent when larger, centred on it. Clicks inside go nowhere.
//
// GUI thread only.

#include <QImage>
#include <QWidget>

class QLabel;
class QVBoxLayout;

class ImageViewer : public QWidget
{
    Q_OBJECT

public:
    explicit ImageViewer(QWidget *parent);
    ~ImageViewer() override;

    void setImage(const QImage &image);
    void setImageFile(const QString &path);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void placeLabel();

    QVBoxLayout *layout;
    QLabel *label;
};

#endif
