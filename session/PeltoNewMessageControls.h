#pragma once

#include "session/PeltoNewConvoControls.h"

class PeltoNewConvoPage;
class PeltoPageHost;
class QHBoxLayout;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

// The controls of a new message: one "Create Message" button that starts the
// conversation of the page's recipients (or adds them to the page's
// conversation).
//
// GUI thread only.
class PeltoNewMessageControls : public PeltoNewConvoControls
{
    Q_OBJECT

public:
    PeltoNewMessageControls(PeltoPageHost *host, PeltoNewConvoPage *page);
    ~PeltoNewMessageControls() override;

    QPushButton *button() const { return form->createButton; }

private:
    struct Form {
        QVBoxLayout *createMessageLayout;
        QHBoxLayout *horizontalLayout_createButton;
        QPushButton *createButton;
        QSpacerItem *spacer;
    };
    Form *form;
};
