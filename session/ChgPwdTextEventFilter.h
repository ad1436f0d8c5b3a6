#pragma once

#include <QObject>
#include <QString>

class QFrame;

// Thickens the border of the frame around a password field while the field
// has the focus. Every event passes on.
//
// GUI thread only.
class ChgPwdTextEventFilter : public QObject
{
public:
    // selector: the frame's style selector, e.g. "QFrame#chgPwdNewPwdFrame".
    ChgPwdTextEventFilter(QFrame *frame, const QString &selector, QObject *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QFrame *frame; // not owned
    QString selector;
};
