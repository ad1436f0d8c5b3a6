#pragma once

// The conversation list, bound to the conversation cache: newest activity
// first, the current conversation marked while the selection is shown, the
// row under the mouse with an orange name. GUI thread only.

#include "peltowidgets/ListDelegate.h"

class ConvoMember;

class ConvoDelegate : public ListDelegate
{
    Q_OBJECT
public:
    explicit ConvoDelegate(QListWidget *list);

    void setSelectionVisible(bool visible);

    void resort(ListMember *changed) override;
    bool acceptItem(PeltoDBObject *object) override;
    ListMember *createRow(PeltoDBObject *object, bool attached) override;
    void removeRow(ListMember *row) override;
    void forgetAllRows() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Both point into the widget: cleared when their row is removed and
    // when the list is detached.
    ConvoMember *hoveredRow = nullptr;
    // The row of the conversation open in the session screen.
    ConvoMember *openRow = nullptr;

    static bool selectionVisible;
};
