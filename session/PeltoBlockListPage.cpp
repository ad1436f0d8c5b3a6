/*
 * Shows the privacy list and turns the user's actions into requests. `allowMode` is the page's
 * record of the current mode: setListMode() sets it, and the switch and the row clicks go by it.
 * setPrivacyList() is the refill path, which takes the mode from the list and then rebuilds the
 * rows.
 */
#include "session/PeltoBlockListPage.h"

#include "db/PeltoPrivacyMan.h"
#include "forms/ui_PeltoBlockListPage.h"
#include "peltowidgets/MenuUser.h"
#include "peltowidgets/MenuUserDelegate.h"
#include "session/PeltoPageHeader.h"

#include <QIcon>

PeltoBlockListPage::PeltoBlockListPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoBlockListPage)
{
    ui->setupUi(contentFrame);
    header()->setTitle(tr("Block list"));
    QIcon arrow;
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
    header()->addBackButton(arrow);
    connect(header(), &PeltoPageHeader::signalBack, this, &PeltoBlockListPage::signalBack);

    ui->blockEdit->setMaxLength(15);
    ui->lvBlocklist->setItemDelegate(new MenuUserDelegate(ui->lvBlocklist));
    connect(ui->blockEdit, &QLineEdit::returnPressed, this, &PeltoBlockListPage::submitEntry);
    connect(ui->addBlocklist, &QPushButton::clicked, this, &PeltoBlockListPage::submitEntry);
    // Also runs when the entry is cleared, so the button goes off again after a submission.
    connect(ui->blockEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { ui->addBlocklist->setEnabled(!text.isEmpty()); });
    // The switch is a request; it shows a mode only when one is set.
    connect(ui->switchList, &PeltoToggleButton::pressed, this, &PeltoBlockListPage::signalStartSwitchBlockAllow);
    // The toggle flips itself on a click; put the current mode back, so a
    // refused or lost switch request leaves no false state behind.
    connect(ui->switchList, &PeltoToggleButton::clicked, this, [this] { ui->switchList->setChecked(allowMode); });
    // A click asks for removal in block mode only; in allow mode it does nothing.
    connect(ui->lvBlocklist, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        auto *row = dynamic_cast<MenuUser *>(item);
        if (row && !allowMode)
            emit signalDeleteBlockedUser(row->user);
    });
}

PeltoBlockListPage::~PeltoBlockListPage()
{
    delete ui;
}

// Shared by Return and the button. The entry is cleared without waiting for an answer, whatever
// becomes of the request.
void PeltoBlockListPage::submitEntry()
{
    const QString id = ui->blockEdit->text();
    emit signalUserToBlock(id);
    ui->blockEdit->clear();
}

void PeltoBlockListPage::setListMode(bool blockList)
{
    // Set before the switch is updated below, because the switch shows allowMode.
    allowMode = !blockList;
    if (blockList) {
        ui->blockEdit->setPlaceholderText(tr("Type a Pelto ID to block"));
        readableMode = tr("Block list");
        ui->label_BlockedAllowed->setText(tr("BLOCKED"));
        ui->addBlocklist->setText(tr("Block"));
        ui->blockLabel->setText(
            tr("To block someone, add their Pelto ID to the list below. Or, you can only allow approved contacts."));
    } else {
        ui->blockEdit->setPlaceholderText(tr("Type a Pelto ID to allow"));
        readableMode = tr("Allow list");
        ui->label_BlockedAllowed->setText(tr("ALLOWED"));
        ui->addBlocklist->setText(tr("Allow"));
        ui->blockLabel->setText(
            tr("To allow only approved contacts to message you, add their Pelto ID to the list below."));
    }
    ui->switchList->setChecked(allowMode);
    header()->setTitle(readableMode);
    // Emitted last, when the texts, the switch and the title already agree with the new mode.
    emit readableListModeChanged(readableMode);
}

// A null list removes the rows but leaves the mode and its texts as they were.
void PeltoBlockListPage::setPrivacyList(PeltoCore::PeltoPrivacyMan *list)
{
    ui->lvBlocklist->clear();
    if (!list)
        return;
    // Type 0 is a block list, so it gives allowMode false; any other type is shown as an allow
    // list.
    setListMode(list->type == 0);
    const QList<PeltoCore::PeltoUser *> users = list->users();
    // The widget owns the rows and deletes them at the next clear(). Each row carries its user,
    // which the click handler sends on with the removal request.
    for (PeltoCore::PeltoUser *user : users)
        ui->lvBlocklist->addItem(new MenuUser(user, true, false));
}

void PeltoBlockListPage::pageLeft()
{
    // Clearing a filled entry also disables the add button through textChanged.
    ui->blockEdit->clear();
}
