#pragma once

#include "session/PeltoSessionPage.h"

class MenuDevice;
class PeltoAccountInfo;
class QListWidgetItem;
class Ui_PeltoAccountPage;

// The account page: the change-password row, the account's active devices
// (this installation marked) and account termination. The page only reports
// clicks; the session screen fills the device list and acts on the signals.
// Built from the designer form PeltoAccountPage in the page's content frame.
//
// GUI thread only.
class PeltoAccountPage : public PeltoSessionPage
{
    Q_OBJECT

public:
    explicit PeltoAccountPage(QWidget *parent = nullptr);
    ~PeltoAccountPage() override;

    // The page's form; its widgets belong to the content frame.
    Ui_PeltoAccountPage *form() const { return ui; }

    // The list holds at least one device.
    bool hasDevices() const;
    // Lists the devices of the account that are not suspended; the one whose
    // app ID is appId is this installation. The rows keep pointers into
    // info's device list, so they are valid until the list is replaced.
    void setDevices(const PeltoAccountInfo *info, const QString &appId);

signals:
    void signalBack();
    // The label, the pen or the arrow of "Change password".
    void signalChangePassword();
    void signalTerminate();
    void signalDeviceClicked(MenuDevice *item);

private:
    void onDeviceRowClicked(QListWidgetItem *item);

    Ui_PeltoAccountPage *ui;
};
