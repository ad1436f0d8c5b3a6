#pragma once

#include "session/PeltoSessionPage.h"

#include <QList>

class QListWidget;
class QPoint;
class Ui_PeltoFriendsPage;
class UserDelegate;
class UserMember;

// The friends page: the friends list (filled by the session screen through the
// page's UserDelegate), an entry row that filters the list as one types and
// submits a new friend's ID, the empty-list frame and the rows' context menu.
// Built from the designer form PeltoFriendsPage in the page's content frame.
//
// GUI thread only.
class PeltoFriendsPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoFriendsPage(QWidget *parent = nullptr);
    ~PeltoFriendsPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoFriendsPage *form() const { return ui; }

    // Makes the list's delegate once; later calls do nothing. The owner is the
    // session's user plug-in object (may be null), which the delegate does not
    // use yet.
    void createUserDelegate(QObject *owner);
    UserDelegate *userDelegate() const { return delegate; }
    QListWidget *usersList() const;
    void setFriendlessVisible(bool visible);
    void selectFirstRow();
    // Closes and empties the entry row.
    void hideAddFriend();
    // The current row, or null when the list is empty.
    UserMember *currentMember() const;
    // Every row, in list order.
    QList<UserMember *> allRows() const;
    // Makes the row of the user with that database id current, when there is
    // one; closes the entry row in any case.
    void selectUserRow(int id);

    void pageShown() override;
    void pageLeft() override;

    // True while the account's privacy list is an allow list; the session
    // screen writes it before it shows the page.
    bool allowListMode = false;

signals:
    void signalUserMemberClicked(UserMember *member);
    // The entry row's text in lower case.
    void signalNewFriend(const QString &who);
    void signalActShowFriendTriggered();
    void signalActMessageFriendTriggered();
    void signalActDeleteFriendTriggered();

public slots:
    void slotFriendsContextMenu(const QPoint &pos);
    // Hides every row whose display text does not contain the text.
    void slotAddFriendTextChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openAddFriend();

    Ui_PeltoFriendsPage *ui;
    UserDelegate *delegate = nullptr;
};
