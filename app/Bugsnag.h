#ifndef BUGSNAG_H
#define BUGSNAG_H

#include "app/BugsnagPayload.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;

namespace Ostrel {

// Posts crash reports to the crash-report service's JSON notify interface.
// The API key and the endpoint come from the deployment configuration; the
// report goes only over https, TLS errors are never ignored.
//
// Lives in the thread that creates it (the notifier thread of the sender
// program); its network managers and replies live there too.
class Bugsnag : public QObject
{
    Q_OBJECT

public:
    using MetaData = QHash<QString, QHash<QString, QString>>;

    static const char *const notifierName;     // "Pelto Messenger"
    static const char *const notifierVersion;  // "2.6.0.002"

    // apiKey: the service project's key. notifyUrl: the service's notify
    // endpoint (https). notifierUrl: the maker's web address sent along.
    Bugsnag(const QString &apiKey, const QUrl &notifyUrl, const QString &notifierUrl, QObject *parent = nullptr);

    // Certificate authorities trusted besides the system's.
    void addCaCertificates(const QList<QSslCertificate> &certificates);

    void setOsVersion(const QString &text) { osVersion = text; }
    void setHostName(const QString &text) { hostName = text; }
    void setAppVersion(const QString &text) { appVersion = text; }
    void setReleaseStage(const QString &text) { releaseStage = text; }
    void setUser(const QString &id, const QString &name, const QString &email);

    // The payload of one report. frames: "file;method;line" texts; empty
    // gives the one placeholder frame.
    Payload makePayload(const QString &errorClass, const QString &message, const QString &context,
                        const QStringList &frames, const MetaData *metaData = nullptr) const;
    static QJsonObject payloadJson(const Payload &payload);

    // Posts one report and returns at once; reportSent follows. False, and
    // nothing posted, without a key or with an endpoint that is not https.
    bool notify(const QString &errorClass, const QString &message, const QString &context,
                const QStringList &frames, const MetaData *metaData = nullptr);

signals:
    // Once per finished request: true when the service accepted the report.
    void reportSent(bool success);

private slots:
    void requestFinished(QNetworkReply *reply);
    void slotsslErrors(QNetworkReply *reply, const QList<QSslError> &errors);
    void slotError(QNetworkReply::NetworkError error);

private:
    static QList<StackFrame> parseFrames(const QStringList &frames);

    QString apiKey;
    QUrl notifyUrl;
    QString notifierUrl;
    QStringList notifyReleaseStages;
    bool secure = true;
    QList<QSslCertificate> extraCaCertificates;
    QString osVersion;
    QString hostName;
    QString appVersion;
    QString releaseStage;
    QString userId;
    QString userName;
    QString userEmail;
    QNetworkReply *lastReply = nullptr;
};

}  // namespace Ostrel

#endif
