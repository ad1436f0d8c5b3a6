/*
 * Shows the phone numbers and e-mail addresses linked to an account and emits a signal when one is
 * clicked or a new one is entered. Submitting locks the entry field through takeEntry, and it
 * stays locked until the receiver calls enablePhoneInput or enableEmailInput. setConnections
 * rebuilds both lists through fillList, which keeps its own copy of the records because the rows
 * point into it. Those copies, phonesShown and emailsShown, must therefore not change while rows
 * exist.
 */
#include "session/PeltoIDConnectionsPage.h"

#include "app/PeltoAccountInfo.h"
#include "app/PeltoUtil.h"
#include "forms/ui_PeltoIDConnectionsPage.h"
#include "peltowidgets/MenuIDConnection.h"
#include "peltowidgets/MenuIDConnectionDelegate.h"
#include "session/PeltoPageHeader.h"

#include <QIcon>

PeltoIDConnectionsPage::PeltoIDConnectionsPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoIDConnectionsPage)
{
    ui->setupUi(contentFrame);
    header()->setTitle(tr("ID connections"));
    QIcon arrow;
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
    header()->addBackButton(arrow);
    connect(header(), &PeltoPageHeader::signalBack, this, &PeltoIDConnectionsPage::signalBack);

    // fillList asks these delegates for the row heights, so they are set before any row is added.
    ui->lvPhoneList->setItemDelegate(new MenuIDConnectionDelegate(ui->lvPhoneList));
    ui->lvEmailList->setItemDelegate(new MenuIDConnectionDelegate(ui->lvEmailList));

    connect(ui->addPhoneEdit, &QLineEdit::returnPressed, this, &PeltoIDConnectionsPage::startPhoneAdd);
    connect(ui->addPhoneButton, &QPushButton::clicked, this, &PeltoIDConnectionsPage::startPhoneAdd);
    connect(ui->addEmailEdit, &QLineEdit::returnPressed, this, &PeltoIDConnectionsPage::startEmailAdd);
    connect(ui->addEmailButton, &QPushButton::clicked, this, &PeltoIDConnectionsPage::startEmailAdd);
    // The test is on the untrimmed text, so spaces alone enable the button.
    connect(ui->addPhoneEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { ui->addPhoneButton->setEnabled(!text.isEmpty()); });
    connect(ui->addEmailEdit, &QLineEdit::textChanged, this,
            [this](const QString &text) { ui->addEmailButton->setEnabled(!text.isEmpty()); });
    connect(ui->lvPhoneList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { emit signalPhoneClicked(item->text()); });
    connect(ui->lvEmailList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { emit signalEmailClicked(item->text()); });
}

PeltoIDConnectionsPage::~PeltoIDConnectionsPage()
{
    delete ui;
}

// Disabling the field first keeps Return from submitting the same entry twice. The trimmed text is
// written back, so " 555 " is shown and emitted as "555"; blank input comes out as an empty
// string.
QString PeltoIDConnectionsPage::takeEntry(QLineEdit *edit)
{
    edit->setEnabled(false);
    const QString text = edit->text().trimmed();
    edit->setText(text);
    return text;
}

// Disabling took the focus away, and a disabled widget cannot receive it, so the field is enabled
// before it is focused.
void PeltoIDConnectionsPage::enableEntry(QLineEdit *edit)
{
    edit->setEnabled(true);
    edit->setFocus(Qt::OtherFocusReason);
}

void PeltoIDConnectionsPage::startPhoneAdd()
{
    emit signalPhoneAdd(takeEntry(ui->addPhoneEdit));
}

void PeltoIDConnectionsPage::startEmailAdd()
{
    emit signalEmailAdd(takeEntry(ui->addEmailEdit));
}

// Kind 2 fills the phone list and kind 1 the e-mail list. A null info gives two empty lists, which
// removes all rows and shows both add rows.
void PeltoIDConnectionsPage::setConnections(PeltoAccountInfo *info)
{
    fillList(ui->lvPhoneList, ui->addPhoneConnectionsWidget, info ? info->linkedIds(2) : QList<PeltoLinkedId>(),
             &phonesShown, true);
    fillList(ui->lvEmailList, ui->addEmailConnectionsWidget, info ? info->linkedIds(1) : QList<PeltoLinkedId>(),
             &emailsShown, false);
}

// The list is made exactly as high as its rows, so it never scrolls and
// takes no room while empty; the add row goes once all three slots are used.
void PeltoIDConnectionsPage::fillList(QListWidget *list, QWidget *addRow, const QList<PeltoLinkedId> &ids,
                                      QList<PeltoLinkedId> *shown, bool phone)
{
    // The old rows go before the records they point to.
    list->clear();
    *shown = ids;
    int height = 0;
    QStyleOptionViewItem option;
    option.initFrom(list);
    // initFrom sets the palette and font metrics but not the view item's font, so the font is
    // copied separately for the size hints.
    option.font = list->font();
    for (int i = 0; i < shown->size(); ++i) {
        // The first non-const access detaches the list from ids; after that the elements stay in
        // place, as nothing is added or removed, so the pointers given to the rows remain valid.
        PeltoLinkedId *id = &(*shown)[i];
        const QString text = phone ? PeltoUtil::formatPhoneNumber(id->text) : id->text;
        auto *row = new MenuIDConnection(id, text, id->confirmed);
        list->addItem(row);
        // The row is already in the list at this point, because its model index comes from its
        // position there. Two rows with hints of 30 give a height of 60.
        height += list->itemDelegate()->sizeHint(option, list->model()->index(list->row(row), 0)).height();
    }
    addRow->setVisible(list->count() <= 2);
    list->setMinimumHeight(height);
    list->setMaximumHeight(height);
}

void PeltoIDConnectionsPage::clearPhoneInput()
{
    // If the field held text, this also emits textChanged, which disables the add button. It does
    // not unlock a field that takeEntry disabled.
    ui->addPhoneEdit->clear();
}

void PeltoIDConnectionsPage::clearEmailInput()
{
    ui->addEmailEdit->clear();
}

void PeltoIDConnectionsPage::enablePhoneInput()
{
    enableEntry(ui->addPhoneEdit);
}

void PeltoIDConnectionsPage::enableEmailInput()
{
    enableEntry(ui->addEmailEdit);
}

// Compares whole row texts, ignoring case. Phone rows are built with the formatted number, so a
// phone has to be passed in that form to match. A kind other than Phone or Email gives false.
bool PeltoIDConnectionsPage::hasConnection(const QString &text, int kind) const
{
    const QListWidget *list = kind == Phone ? ui->lvPhoneList : kind == Email ? ui->lvEmailList : nullptr;
    if (!list)
        return false;
    const QString wanted = text.toLower();
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text().toLower() == wanted)
            return true;
    }
    return false;
}

// Drops unsent input only; the rows stay for the next visit.
void PeltoIDConnectionsPage::pageLeft()
{
    clearPhoneInput();
    clearEmailInput();
}

// Removes the rows as well. The records behind them stay until the next setConnections, which is
// harmless to the order kept in fillList: rows go first, records after.
void PeltoIDConnectionsPage::resetPage()
{
    pageLeft();
    ui->lvPhoneList->clear();
    ui->lvEmailList->clear();
}
