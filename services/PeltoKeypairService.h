#ifndef PELTOKEYPAIRSERVICE_H
#define PELTOKEYPAIRSERVICE_H

#include <QByteArray>
#include <QString>

#include "services/PeltoService.h"

class QNetworkReply;

// Makes new message key pairs through the core, stores them and uploads
// their public halves ("/rotateKey.php"). Type 6: made only by the key-pair
// factory, which takes the type's permit, so uploads never overlap.
//
// Threads: built in the factory's thread; runs in its own thread, where it
// writes the key pairs and the account under the database's write lock.
class PeltoKeypairService : public PeltoService
{
    Q_OBJECT

public:
    PeltoKeypairService(qint32 keyCount, bool fallback, const QString &appId);

    // The most key pairs one upload makes, from the newest fallback key pair
    // (20 without one) and the clock time (-1 without a clock).
    static int generationLimit(qint64 clockTime);
    // The threshold a new fallback key pair receives.
    static int fallbackThreshold();

    qint32 keyCount = 0;
    bool fallback = false;
    QString appId;
    // Key pairs stored by the last run (read after serviceExecuteDone).
    int keysMade = 0;

public slots:
    void serviceExecute(PeltoService *svc) override;
    void rotResponse(QNetworkReply *reply, QByteArray bytes);
    void rotFailure(QNetworkReply *reply, QByteArray bytes);

private:
    void disconnectPair();
};

#endif
