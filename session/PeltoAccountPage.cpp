/*
 * Wires the account form's buttons to the page's signals and fills the device list. Three widgets
 * share signalChangePassword, so the receiver cannot tell which one was clicked. setDevices()
 * rebuilds the rows from scratch, and a click on a row comes back through onDeviceRowClicked() as
 * a MenuDevice.
 */
#include "session/PeltoAccountPage.h"

#include "app/PeltoAccountInfo.h"
#include "forms/ui_PeltoAccountPage.h"
#include "peltowidgets/MenuDevice.h"
#include "peltowidgets/MenuDeviceDelegate.h"
#include "session/PeltoPageHeader.h"

#include <QIcon>

namespace {
const QIcon &backArrow()
{
    // Built on the first call, when the GUI application already exists, and shared by later calls.
    static const QIcon icon = [] {
        QIcon arrow;
        arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray.png"));
        arrow.addFile(QStringLiteral(":/hidpi/nav_backarrow_gray@2x.png"));
        return arrow;
    }();
    return icon;
}
} // namespace

PeltoAccountPage::PeltoAccountPage(QWidget *parent)
    : PeltoSessionPage(parent)
    , ui(new Ui_PeltoAccountPage)
{
    ui->setupUi(contentFrame);
    header()->setTitle(tr("Account"));
    header()->addBackButton(backArrow());
    connect(header(), &PeltoPageHeader::signalBack, this, &PeltoAccountPage::signalBack);
    connect(ui->terminateApp, &QToolButton::clicked, this, &PeltoAccountPage::signalTerminate);
    ui->accountChgPwdLabel->setStyleSelector(QStringLiteral("QLabel#accountChgPwdLabel"));
    ui->lvDevices->setItemDelegate(new MenuDeviceDelegate(ui->lvDevices));
    connect(ui->accountChgPwdLabel, &PeltoLabel::clicked, this, &PeltoAccountPage::signalChangePassword);
    connect(ui->accountChgPwdPen, &QToolButton::clicked, this, &PeltoAccountPage::signalChangePassword);
    connect(ui->accountChgPwdButton, &QToolButton::clicked, this, &PeltoAccountPage::signalChangePassword);
    connect(ui->lvDevices, &QListWidget::itemClicked, this, &PeltoAccountPage::onDeviceRowClicked);
}

// Frees only the form's struct of pointers; the widgets are deleted with their parent.
PeltoAccountPage::~PeltoAccountPage()
{
    delete ui;
}

bool PeltoAccountPage::hasDevices() const
{
    return ui->lvDevices->count() > 0;
}

void PeltoAccountPage::setDevices(const PeltoAccountInfo *info, const QString &appId)
{
    QListWidget *list = ui->lvDevices;
    list->clear();
    // Doubles as the sign that at least one row was added.
    MenuDevice *last = nullptr;
    if (info) {
        // Copies: a refresh on another thread deletes the listed records.
        const QList<PeltoCore::PeltoDevice> devices = info->deviceList();
        for (const PeltoCore::PeltoDevice &device : devices) {
            // Flagged devices get no row, so a list of flagged devices only ends up like an empty
            // one.
            if (device.flag)
                continue;
            last = new MenuDevice(&device, device.name, device.detail, device.lastLogin, device.appId,
                                  device.appId == appId);
            list->addItem(last);
        }
    }
    // With null info or no row left the list stays empty and disabled, and hasDevices() is false.
    if (!last) {
        list->setEnabled(false);
        return;
    }
    // The grid height comes from the last row's size hint, or is -1 when the row has none.
    const QVariant height = last->data(Qt::SizeHintRole);
    list->setGridSize(QSize(-1, height.isValid() ? height.toSize().height() : -1));
    list->setEnabled(true);
    list->sortItems(Qt::DescendingOrder);
}

void PeltoAccountPage::onDeviceRowClicked(QListWidgetItem *item)
{
    // The cast gives null for an item of another class, and then nothing is reported.
    if (auto *device = dynamic_cast<MenuDevice *>(item))
        emit signalDeviceClicked(device);
}
