#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Closes a widget when Escape is pressed in anything it watches. Web views
// take key presses in child widgets made after the page starts, so the
// filter follows every child added to a watched object. The press itself is
// never swallowed.
//
// Thread: GUI thread only.
class LoginDialogEscKeyFilter : public QObject
{
    Q_OBJECT

public:
    explicit LoginDialogEscKeyFilter(QWidget *toClose);

    // Watches `object` and every child it has or gets.
    void watch(QObject *object);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> widget;
};
