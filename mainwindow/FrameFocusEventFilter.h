#ifndef FRAMEFOCUSEVENTFILTER_H
#define FRAMEFOCUSEVENTFILTER_H

// Draws the border of the frame around a line edit while the edit has the
// focus: the frame (the filter's parent) gets a 2 px grey border on focus-in
// and its 1 px light border back on focus-out. Events always pass on.
//
// Threads: GUI thread only.

#include <QObject>
#include <QString>

class FrameFocusEventFilter : public QObject
{
    Q_OBJECT
public:
    explicit FrameFocusEventFilter(QObject *parent = nullptr) : QObject(parent) {}

    // A style-sheet selector such as "QFrame#framePasswordCreate".
    QString selector;

    bool eventFilter(QObject *watched, QEvent *event) override;
};

#endif
