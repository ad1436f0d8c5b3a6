/*
 * Puts the contact import switches into the page's content frame and forwards a click on each as a
 * signal; nothing is imported here. Control comes back through the setters: loadSettings sets the
 * Google, Yahoo and Outlook switches from stored values, showRowsFor picks the visible rows, and
 * the idle setters lock a switch while its contacts load. Checked, visible and enabled are
 * separate states kept in the widgets alone, so these calls need no fixed order and a hidden row
 * keeps its check mark.
 */
#include "session/PeltoFriendFinderPage.h"

#include "forms/ui_PeltoFriendFinderPage.h"
#include "session/PeltoPageHeader.h"

#include <QGridLayout>
#include <QIcon>
#include <QSettings>

PeltoFriendFinderPage::PeltoFriendFinderPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoFriendFinderPage)
{
    // Has to come first: setupUi creates the widgets that the layout and connect lines below use.
    ui->setupUi(contentFrame);
    header()->setTitle(tr("Friend finder"));
    QIcon arrow;
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
    arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
    header()->addBackButton(arrow);
    connect(header(), &PeltoPageHeader::signalBack, this, &PeltoFriendFinderPage::signalBack);
    // The texts take the room; the switches keep their own width, so the
    // longer loading texts fit.
    ui->gridLayout_3->setColumnStretch(0, 1);
    ui->gridLayout_3->setColumnStretch(1, 0);
    // Each of these joins a signal to a signal. clicked carries the state after the click, so
    // switching a box on emits true.
    connect(ui->checkContacts, &QCheckBox::clicked, this, &PeltoFriendFinderPage::signalMacContacts);
    connect(ui->checkGoogleContacts, &QCheckBox::clicked, this, &PeltoFriendFinderPage::signalGoogleContacts);
    connect(ui->checkYahooContacts, &QCheckBox::clicked, this, &PeltoFriendFinderPage::signalYahooContacts);
    connect(ui->checkOutlookContacts, &QCheckBox::clicked, this, &PeltoFriendFinderPage::signalOutlookContacts);
}

PeltoFriendFinderPage::~PeltoFriendFinderPage()
{
    // Frees the form object alone; the widgets it points to go with the content frame.
    delete ui;
}

// clicked() comes only from the user; setChecked emits toggled alone.
void PeltoFriendFinderPage::setGoogleChecked(bool checked)
{
    ui->checkGoogleContacts->setChecked(checked);
}

void PeltoFriendFinderPage::setYahooChecked(bool checked)
{
    ui->checkYahooContacts->setChecked(checked);
}

void PeltoFriendFinderPage::setOutlookChecked(bool checked)
{
    ui->checkOutlookContacts->setChecked(checked);
}

void PeltoFriendFinderPage::setGoogleRowVisible(bool visible)
{
    ui->checkGoogleContacts->setVisible(visible);
    ui->labelGoogleContacts->setVisible(visible);
}

void PeltoFriendFinderPage::setYahooRowVisible(bool visible)
{
    ui->checkYahooContacts->setVisible(visible);
    ui->labelYahooContacts->setVisible(visible);
}

void PeltoFriendFinderPage::setOutlookRowVisible(bool visible)
{
    ui->checkOutlookContacts->setVisible(visible);
    ui->labelOutlookContacts->setVisible(visible);
}

void PeltoFriendFinderPage::setAddressBookRowVisible(bool visible)
{
    ui->checkContacts->setVisible(visible);
    ui->labelMacContacts->setVisible(visible);
    // This row has one more widget than the others, which must follow it or it would stay behind
    // alone.
    ui->friendFinderMacLine->setVisible(visible);
}

// A disabled switch takes no clicks, so the user cannot ask again while the contacts load. The
// check mark stays as it is.
void PeltoFriendFinderPage::setGoogleIdle(bool idle)
{
    ui->checkGoogleContacts->setEnabled(idle);
    ui->labelGoogleContacts->setText(idle ? tr("Include Google contacts")
                                          : tr("Loading Google Contacts to your friends list"));
}

void PeltoFriendFinderPage::setYahooIdle(bool idle)
{
    ui->checkYahooContacts->setEnabled(idle);
    ui->labelYahooContacts->setText(idle ? tr("Include Yahoo contacts")
                                         : tr("Loading Yahoo Contacts to your friends list"));
}

void PeltoFriendFinderPage::setOutlookIdle(bool idle)
{
    ui->checkOutlookContacts->setEnabled(idle);
    ui->labelOutlookContacts->setText(idle ? tr("Include Outlook contacts")
                                           : tr("Loading Outlook Contacts to your friends list"));
}

// Each mask is tested on its own and any nonzero result counts as true. With 0x82 the address
// book, Outlook and Yahoo rows show and Google is hidden; with 0x1 only Google and Outlook show.
void PeltoFriendFinderPage::showRowsFor(int featureFlags)
{
    setGoogleRowVisible(featureFlags & 0x1);
    setAddressBookRowVisible(featureFlags & 0x80);
    setOutlookRowVisible(featureFlags & 0x3);
    setYahooRowVisible(featureFlags & 0x2);
}

// Without a store the switches keep their state and the result is false. The address book switch
// is neither set here nor counted in the result.
bool PeltoFriendFinderPage::loadSettings(QSettings *store)
{
    if (!store)
        return false;
    const bool google = store->value(QStringLiteral("google_contacts"), false).toBool();
    // Google is read as a boolean, these two as text: only exactly "enabled" means on, so a
    // missing key or "true" reads as off.
    const bool yahoo = store->value(QStringLiteral("yahoo_contacts")).toString() == QLatin1String("enabled");
    const bool outlook = store->value(QStringLiteral("outlook_contacts")).toString() == QLatin1String("enabled");
    setGoogleChecked(google);
    setYahooChecked(yahoo);
    setOutlookChecked(outlook);
    return google || yahoo || outlook;
}
