#pragma once

#include <QAbstractButton>
#include <QPixmap>

// An on/off switch drawn from four pictures. A user's flip locks it (disabled,
// showing the new state) until the program confirms a state with setChecked,
// so the owner can ask the server first and set the old state on failure.
//
// GUI thread only.
class PeltoToggleButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PeltoToggleButton(QWidget *parent = nullptr);

    void setPixmaps(bool forUnchecked, const QPixmap &enabled, const QPixmap &disabled);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;
    void checkStateSet() override;

private:
    QPixmap offPixmap;
    QPixmap onPixmap;
    QPixmap offDisabledPixmap;
    QPixmap onDisabledPixmap;
};
