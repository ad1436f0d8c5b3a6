#ifndef PELTOSETSYNCSTATESERVICE_H
#define PELTOSETSYNCSTATESERVICE_H

#include <QByteArray>
#include <QString>

#include "services/PeltoService.h"

class PeltoAccountInfo;
class QNetworkReply;

// Switches the account's sync mode on or off ("/setUserProperty.php"). Type
// 0. Built by the main window in the GUI thread with the session's account
// information and app ID; runs in its own thread, where it writes the account
// information's status and sync-mode flag (`flag`), which the GUI reads only
// after serviceExecuteDone.
class PeltoSetSyncStateService : public PeltoService
{
    Q_OBJECT

public:
    PeltoSetSyncStateService(bool syncMode, PeltoAccountInfo *accountInfo, const QString &appId);

    quint8 syncMode;
    PeltoAccountInfo *accountInfo; // not owned: the session context's
    QString appId;

public slots:
    void serviceExecute(PeltoService *svc) override;
    void setsyncResponse(QNetworkReply *reply, QByteArray bytes);
    void setsyncError(QNetworkReply *reply, QByteArray bytes);

private:
    void disconnectPair();
};

#endif
