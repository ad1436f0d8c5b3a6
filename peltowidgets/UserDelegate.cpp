/*
 * Fills and sorts a list of user, contact and header rows and turns presses on their buttons into
 * host calls. Placement rests on the rows' sort keys: user rows come first, new ones at their top,
 * then the contacts by source, and both the removal of contacts and the badge refresh rely on that
 * order. Mouse events arrive through a filter on the viewport; the pressed row is remembered from
 * press to release and must be forgotten before that row is deleted.
 */
#include "peltowidgets/UserDelegate.h"

#include "contacts/Contact.h"
#include "db/PeltoUser.h"
#include "peltowidgets/PeltoListHost.h"
#include "peltowidgets/UserMember.h"

#include <QListWidget>
#include <QMouseEvent>

QIcon UserDelegate::addFriendIcon;
QImage UserDelegate::addConvoImage;

UserDelegate::UserDelegate(QListWidget *list)
    : ListDelegate(list)
{
    const QString friendPath =
        pluginOr(QStringLiteral(":/plugin/add_friend.png"), QStringLiteral(":/hidpi/add_friend.png"));
    addFriendIcon = QIcon();
    addFriendIcon.addFile(friendPath, QSize(), QIcon::Normal, QIcon::Off);
    QString densePath = friendPath;
    densePath.insert(densePath.length() - 4, QStringLiteral("@2x"));
    addFriendIcon.addFile(densePath, QSize(), QIcon::Normal, QIcon::Off);
    addConvoImage = loadRowImage(
        pluginOr(QStringLiteral(":/plugin/pelto_addconvo"), QStringLiteral(":/images/pelto_addconvo")));
    // With sorting on, the list places an inserted row by its sort key, whatever index insertItem
    // is given.
    list->setSortingEnabled(true);
    // An item view gets its mouse events on the viewport, not on the list widget itself.
    list->viewport()->installEventFilter(this);
}

ListMember *UserDelegate::createRow(PeltoDBObject *object, bool)
{
    auto *user = static_cast<PeltoCore::PeltoUser *>(object);
    PeltoListHost *host = PeltoListHost::host();
    // Known by its ID, not by a name shown: a nickname may differ.
    const QString sessionUser = host ? host->sessionUserName() : QString();
    auto *row = new UserMember(user, !sessionUser.isEmpty() && user->userId() == sessionUser);
    list->insertItem(list->count(), row);
    // An item can be hidden only once it belongs to a list, so this follows the insertion.
    if (row->hidden)
        row->setHidden(true);
    // The found time is the machine's: so is the clock it is compared with.
    if (!attaching && host && ListMember::localClockSeconds() - user->timeFound <= 86399) {
        // Reached for users found less than a day ago; rows made while the list is being attached
        // stay silent.
        host->showContactJoinedTray(user);
        host->playContactSound(user);
    }
    return row;
}

void UserDelegate::removeContactRows()
{
    // Rows without an object are contacts and headers, and they sort behind the user rows. The
    // first such row therefore starts the block to remove, which runs to the end of the list.
    int first = 0;
    while (first < list->count()) {
        auto *row = dynamic_cast<UserMember *>(list->item(first));
        if (row && !row->object)
            break;
        ++first;
    }
    // The index stays put because the following rows move up; takeItem returns null past the last
    // row and hands ownership of the taken row to this loop.
    while (QListWidgetItem *row = list->takeItem(first)) {
        if (row == pressedRow)
            pressedRow = nullptr;
        delete row;
    }
}

void UserDelegate::removeRow(ListMember *row)
{
    if (row == pressedRow)
        pressedRow = nullptr;
    ListDelegate::removeRow(row);
}

void UserDelegate::forgetAllRows()
{
    pressedRow = nullptr;
}

void UserDelegate::setContacts(const QList<Contact *> &contacts)
{
    removeContactRows();
    if (contacts.isEmpty())
        return;
    // Marks which sources occur, so a header is added once per source in use: contacts from
    // sources 3, 3 and 5 get two headers. A source outside 0 to 5 gets its row but no header.
    bool present[6] = {};
    for (Contact *contact : contacts) {
        list->insertItem(list->count(), new UserMember(contact));
        if (contact->source >= 0 && contact->source <= 5)
            present[contact->source] = true;
    }
    for (int source = 0; source <= 5; ++source) {
        if (present[source])
            list->insertItem(list->count(), new UserMember(source));
    }
}

void UserDelegate::refreshNewBadges()
{
    // The found times are the machine's: so is the clock they are compared with.
    const qint64 now = ListMember::localClockSeconds();
    // Rows are collected first because refresh changes their text, and a sorted list may then move
    // them while the loop walks by index.
    QList<UserMember *> due;
    for (int i = 0; i < list->count(); ++i) {
        auto *row = dynamic_cast<UserMember *>(list->item(i));
        if (!row || !row->user)
            continue;
        // New users sort ahead of the others, so the first row without the badge ends the search.
        if (!row->isNew)
            break;
        if ((now - row->user->timeFound < 86400) != row->isNew)
            due.append(row);
    }
    // Refreshing changes the sort keys; the widget then moves the rows.
    for (UserMember *row : qAsConst(due)) {
        row->refresh(row->user);
        row->cachedWidth = 0;
    }
    if (!due.isEmpty())
        list->sortItems(Qt::AscendingOrder);
    list->viewport()->update();
}

bool UserDelegate::pressOnButton(QMouseEvent *event)
{
    const QPoint pos = event->localPos().toPoint();
    pressedRow = dynamic_cast<UserMember *>(list->itemAt(pos));
    if (!pressedRow)
        return false;
    // buttonRect is relative to the row's top left corner, the event position to the viewport.
    const QPoint p = pos - list->visualItemRect(pressedRow).topLeft();
    // A blocked user's button does not react. A row without an object whose source is Partner
    // takes the press anywhere, not just on the button.
    if ((!pressedRow->blocked && pressedRow->buttonRect.contains(p)) ||
        (!pressedRow->object && pressedRow->source == Contact::Partner)) {
        event->accept();
        return true;
    }
    // With no row remembered, the matching release goes to the list as usual and the row can be
    // selected.
    pressedRow = nullptr;
    return false;
}

void UserDelegate::releaseOnButton()
{
    PeltoListHost *host = PeltoListHost::host();
    if (host && pressedRow->user && pressedRow->object) {
        // userconvoStart works on the current user, so that one has to be set first.
        host->setCurrentUser(pressedRow->user);
        host->userconvoStart();
    } else if (host && pressedRow->contact) {
        host->contactStart(pressedRow->contact);
    }
    pressedRow = nullptr;
}

// Returning true keeps the event from the list, which is why a press on a button does not select
// the row. Once such a press is held, moves are swallowed as well, and the release triggers the
// action wherever the pointer is by then.
bool UserDelegate::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return pressOnButton(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        if (!pressedRow)
            return false;
        releaseOnButton();
        event->accept();
        return true;
    case QEvent::MouseMove:
    case QEvent::MouseTrackingChange:
        if (!pressedRow)
            return false;
        event->accept();
        return true;
    default:
        return false;
    }
}
