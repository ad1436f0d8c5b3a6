/*
 * Shows the friends list and turns clicks, the entry row and the context menu into signals,
 * leaving the work to their receivers. The entry field doubles as a filter: each text change runs
 * over all rows, while Return emits the text as a new friend's ID. The addFriend button is enabled
 * just while friendFrame is hidden, and the methods that open or close the entry row change both
 * together. List items are cast to UserMember unchecked, so the list must hold no other kind.
 */
#include "session/PeltoFriendsPage.h"

#include "db/PeltoUser.h"
#include "forms/ui_PeltoFriendsPage.h"
#include "peltowidgets/UserDelegate.h"
#include "peltowidgets/UserMember.h"
#include "session/PeltoPageHeader.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

PeltoFriendsPage::PeltoFriendsPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoFriendsPage)
{
    ui->setupUi(contentFrame);
    ui->friendFrame->hide();
    ui->addFriend->setEnabled(true);

    connect(ui->actDeleteFriend, &QAction::triggered, this, &PeltoFriendsPage::signalActDeleteFriendTriggered,
            Qt::DirectConnection);
    connect(ui->actMessageFriend, &QAction::triggered, this, &PeltoFriendsPage::signalActMessageFriendTriggered,
            Qt::DirectConnection);
    connect(ui->actShowFriend, &QAction::triggered, this, &PeltoFriendsPage::signalActShowFriendTriggered,
            Qt::DirectConnection);
    connect(ui->lvUsers, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { emit signalUserMemberClicked(static_cast<UserMember *>(item)); },
            Qt::DirectConnection);
    ui->lvUsers->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->lvUsers, &QListWidget::customContextMenuRequested, this, &PeltoFriendsPage::slotFriendsContextMenu,
            Qt::DirectConnection);
    connect(ui->addFriend, &QToolButton::clicked, this, &PeltoFriendsPage::openAddFriend, Qt::DirectConnection);
    connect(ui->cancelFriend, &QToolButton::clicked, this, &PeltoFriendsPage::hideAddFriend, Qt::DirectConnection);
    // Return only emits: the entry row stays open with its text until hideAddFriend is called or
    // Escape is released.
    connect(ui->newFriend, &QLineEdit::returnPressed, this,
            [this] { emit signalNewFriend(ui->newFriend->text().toLower()); }, Qt::DirectConnection);
    connect(ui->newFriend, &QLineEdit::textChanged, this, &PeltoFriendsPage::slotAddFriendTextChanged,
            Qt::DirectConnection);

    // Typed or pasted text beyond 256 characters is cut off by the field.
    ui->newFriend->setMaxLength(256);
    // The page filters its own events, so eventFilter also gets the key releases that child
    // widgets leave unhandled.
    installEventFilter(this);
    header()->setTitle(tr("Pelto friends"));
}

PeltoFriendsPage::~PeltoFriendsPage()
{
    delete ui;
}

// Until this has run the delegate is null: pageShown then skips the invalidation, and
// selectUserRow does no more than close the entry row.
void PeltoFriendsPage::createUserDelegate(QObject *owner)
{
    Q_UNUSED(owner)
    if (!delegate)
        delegate = new UserDelegate(ui->lvUsers);
}

QListWidget *PeltoFriendsPage::usersList() const
{
    return ui->lvUsers;
}

void PeltoFriendsPage::setFriendlessVisible(bool visible)
{
    ui->friendlessFrame->setVisible(visible);
}

// Changes the current row without a click, so signalUserMemberClicked does not follow.
void PeltoFriendsPage::selectFirstRow()
{
    if (ui->lvUsers->count() > 0)
        ui->lvUsers->setCurrentRow(0);
}

void PeltoFriendsPage::openAddFriend()
{
    ui->friendFrame->show();
    ui->addFriend->setEnabled(false);
    ui->newFriend->clear();
    ui->newFriend->setFocus(Qt::OtherFocusReason);
}

void PeltoFriendsPage::hideAddFriend()
{
    ui->friendFrame->hide();
    // Clearing a filled field emits textChanged with an empty text. Every string contains that, so
    // slotAddFriendTextChanged shows all rows again.
    ui->newFriend->clear();
    ui->addFriend->setEnabled(true);
}

UserMember *PeltoFriendsPage::currentMember() const
{
    // A list emptied under a current row still reports that row's index.
    if (ui->lvUsers->count() == 0)
        return nullptr;
    // Also null when the list has rows but none is current.
    return static_cast<UserMember *>(ui->lvUsers->currentItem());
}

// The pointers stay owned by the list widget, so the result is good only until rows are removed.
QList<UserMember *> PeltoFriendsPage::allRows() const
{
    QList<UserMember *> rows;
    rows.reserve(ui->lvUsers->count());
    for (int i = 0; i < ui->lvUsers->count(); ++i)
        rows.append(static_cast<UserMember *>(ui->lvUsers->item(i)));
    return rows;
}

void PeltoFriendsPage::selectUserRow(int id)
{
    if (delegate) {
        // rowMap is keyed by user, not by id, so the id is found by walking the map; null users
        // and null rows are passed over.
        for (auto it = delegate->rowMap.constBegin(); it != delegate->rowMap.constEnd(); ++it) {
            if (it.key() && it.key()->id == id && it.value()) {
                ui->lvUsers->setCurrentItem(it.value());
                break;
            }
        }
    }
    // Closing the entry row also lifts its filter, so a selected row that was filtered out becomes
    // visible.
    hideAddFriend();
}

void PeltoFriendsPage::pageShown()
{
    ui->newFriend->clear();
    // Comes before the repaint below, which paints at once instead of waiting for the event loop.
    if (delegate)
        delegate->invalidateAllRows();
    ui->lvUsers->viewport()->repaint();
}

// Resets the rows directly instead of relying on the field, because clearing an already empty
// field emits no textChanged.
void PeltoFriendsPage::pageLeft()
{
    for (UserMember *row : allRows()) {
        row->filteredOut = false;
        row->setHidden(false);
    }
    hideAddFriend();
}

void PeltoFriendsPage::slotAddFriendTextChanged(const QString &text)
{
    for (UserMember *row : allRows()) {
        const QString shown = row->data(Qt::DisplayRole).toString();
        // The text may match anywhere, with case respected: "nn" keeps a row shown as "anna",
        // while "Nn" hides it.
        row->filteredOut = !shown.contains(text, Qt::CaseSensitive);
        if (row->listWidget())
            row->setHidden(row->filteredOut);
    }
}

void PeltoFriendsPage::slotFriendsContextMenu(const QPoint &pos)
{
    // The menu serves the current row only, so the position must lie inside that row. With no
    // current row the rectangle is empty and no menu opens.
    const QRect rect = ui->lvUsers->visualRect(ui->lvUsers->currentIndex());
    if (!rect.contains(pos) || rect.height() == 0)
        return;
    UserMember *member = currentMember();
    if (!member || !member->user)
        return;

    auto *menu = new QMenu(this);
    // The form's actions are only lent to the menu; deleting it leaves them and their connections
    // for the next one.
    menu->addAction(ui->actShowFriend);
    menu->addAction(ui->actMessageFriend);
    menu->addAction(ui->actDeleteFriend);
    // Only a friend the privacy list lets through can be messaged.
    ui->actMessageFriend->setEnabled(false);
    // Two cases pass: the user is on an allow list (true and true), or is absent from a block list
    // (false and false).
    if (member->user->onPrivacyList == allowListMode)
        ui->actMessageFriend->setEnabled(true);
    menu->exec(ui->lvUsers->mapToGlobal(pos));
    QCoreApplication::processEvents();
    delete menu;
}

// Consumes every key release that arrives here, not just Escape, so none goes on to the parent
// widgets. Other events take the base class's path.
bool PeltoFriendsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease) {
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            ui->newFriend->clear();
            ui->friendFrame->hide();
            ui->addFriend->setEnabled(true);
        }
        return true;
    }
    return PeltoSessionPage::eventFilter(watched, event);
}
