#pragma once

#include "peltowidgets/peltoMessageBox.h"

// The message box with a single "OK" button (role 0). GUI thread only.
class peltoOKMessageBox : public peltoMessageBox
{
    Q_OBJECT

public:
    explicit peltoOKMessageBox(QWidget *parent);
};
