#pragma once

// The friends list: user rows bound to the user cache, then the imported
// contacts under one header per source. A press on a user row's button opens
// the conversation with that user, on a contact row's button offers the
// contact as a friend; neither selects the row. GUI thread only.

#include "peltowidgets/ListDelegate.h"

#include <QIcon>
#include <QImage>
#include <QList>

class Contact;
class UserMember;

class UserDelegate : public ListDelegate
{
    Q_OBJECT
public:
    explicit UserDelegate(QListWidget *list);

    ListMember *createRow(PeltoDBObject *object, bool attached) override;
    void removeRow(ListMember *row) override;
    void forgetAllRows() override;
    // Replaces the contact rows by rows for these records (not owned).
    void setContacts(const QList<Contact *> &contacts);
    void removeContactRows();
    // Drops the " New!" badges that have run out; the rows move accordingly.
    void refreshNewBadges();

    bool eventFilter(QObject *watched, QEvent *event) override;

    // The row a press on its button began on, until the release; cleared
    // with that row (removed, replaced by an import, or the list detached).
    UserMember *pressedRow = nullptr;

    static QIcon addFriendIcon;
    static QImage addConvoImage;

private:
    bool pressOnButton(QMouseEvent *event);
    void releaseOnButton();
};
