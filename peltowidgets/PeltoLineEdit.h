#pragma once

#include <QLineEdit>

// A line edit with an optional nickname mode (1): a borderless 24-px field
// that shows a border while hovered or focused and grows with its text
// between 215 and 615 px, at most 150 characters. Mode 0 is a plain line edit.
//
// GUI thread only.
class PeltoLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit PeltoLineEdit(QWidget *parent = nullptr);
    explicit PeltoLineEdit(const QString &text, QWidget *parent = nullptr);

    void setMode(int mode);
    int mode() const { return editMode; }

signals:
    // The pointer entered the field (a hint that an edit may begin).
    void signalTextChangeBegin();

public slots:
    // Fits the nickname field's width to its text; also called by the owner
    // after it sets the text itself.
    void textChangedSlot();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void installBlock(const QString &selector);

    int minimumTextWidth = 0;
    int maximumTextWidth = 0;
    int editMode = 0;
};
