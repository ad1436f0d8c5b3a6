#pragma once

#include "peltowidgets/PeltoLabel.h"

#include <QImage>
#include <QRect>
#include <QString>

class PeltoConvoGroupMgr;

// One recipient chip: the member's name, elided, and a small remove icon.
// A press on the icon asks the manager to remove the chip.
//
// GUI thread only.
class PeltoConvoGroupWidget : public PeltoLabel
{
    Q_OBJECT

public:
    PeltoConvoGroupWidget(const QString &name, const QString &id, PeltoConvoGroupMgr *manager, QWidget *parent,
                          int width, int height, const QString &styleSelector);

    QString memberId() const { return id; }
    QRect removeArea() const { return removeRect; }

    // The remove icon shared by every chip, 8 x 8 px.
    static const QImage &removeIcon();

public slots:
    void slotRemoveTo();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString id;
    QRect removeRect;
    PeltoConvoGroupMgr *manager;
};
