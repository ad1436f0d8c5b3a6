#ifndef PELTOMSGDOWNLOADSERVICE_H
#define PELTOMSGDOWNLOADSERVICE_H

#include <QByteArray>

#include "services/PeltoService.h"

class QNetworkReply;

namespace PeltoCore {
class PeltoInbox;
}

// Downloads the body of one stored incoming message ("/downloadMessage.php")
// and hands it to the message, which decodes it and joins its conversation.
// Type 3, one at a time: the constructor takes the type's permit, blocking
// the caller's thread (the message check's) while another download runs.
//
// Threads: built in the message check's thread; runs in its own thread. The
// message object stays the message check's: this service never deletes it.
class PeltoMsgdownloadService : public PeltoService
{
    Q_OBJECT

public:
    PeltoMsgdownloadService(PeltoCore::PeltoInbox *message, const QString &appId);

    PeltoCore::PeltoInbox *message = nullptr; // not owned
    QString appId;
    // True when the server may drop its copy: the body is stored, or the
    // message was dropped on purpose (gone, unusable, of a kind not shown).
    bool acknowledge = false;

public slots:
    void serviceExecute(PeltoService *svc) override;
    void msgdownloadResponse(QNetworkReply *reply, QByteArray bytes);
    void msgdownloadError(QNetworkReply *reply, QByteArray bytes);

private:
    void disconnectPair();
    void dropMessage();
    void finishByClass();
};

#endif
