#pragma once

#include <QTextEdit>

// The compose box: it holds the keyboard focus whenever it can be typed in
// (shown, its window active and not minimised, enabled) and gives it up
// otherwise.
//
// GUI thread only.
class PeltoMessageEntryWidget : public QTextEdit
{
    Q_OBJECT

public:
    explicit PeltoMessageEntryWidget(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
};
