#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QTextLayout>

// An entry of the session screen's left rail: an icon and a caption, 235 x 60.
// Hovered it draws its caption orange; active (the entry whose page shows) it
// also draws a 5-px orange bar at its left edge. Active wins over hover.
//
// GUI thread only.
class RailButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit RailButton(QWidget *parent = nullptr);

    void setPixmaps(const QPixmap &normal, const QPixmap &active, const QPixmap &hover);
    // Repaints at once.
    void setActive(bool on);
    bool isActive() const { return active; }
    bool isHovered() const { return hovered; }

    QSize sizeHint() const override;

    // Caption bold and larger (the settings entry).
    bool boldCaption = false;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QTextLayout captionLayout;
    bool hovered = false;
    bool active = false;
    QPixmap normalPixmap;
    QPixmap activePixmap;
    QPixmap hoverPixmap;
};
