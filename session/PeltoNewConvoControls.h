#pragma once

#include <QWidget>

// Base of the control widgets that the new-conversation page stacks under its
// recipient field.
//
// GUI thread only.
class PeltoNewConvoControls : public QWidget
{
    Q_OBJECT

public:
    explicit PeltoNewConvoControls(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }
};
