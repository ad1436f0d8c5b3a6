#pragma once

#include <QLabel>
#include <QString>

// A label that can take its look from a block of the application style sheet
// (its style selector) and reports presses. With the selector
// "QLabel#recipient" it shows the hover block while the pointer is over it.
//
// GUI thread only.
class PeltoLabel : public QLabel
{
    Q_OBJECT

public:
    explicit PeltoLabel(QWidget *parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags(),
                        const QString &selector = QString());
    // The label of a page header: text first, no mouse tracking.
    PeltoLabel(const QString &text, QWidget *parent, const QString &selector);

    void setStyleSelector(const QString &selector);
    void setTextStyled(const QString &text);
    QString styleSelector() const { return selector; }

signals:
    // Every press, before the label's own handling.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void installSelectorBlock();

    QString selector;
};
