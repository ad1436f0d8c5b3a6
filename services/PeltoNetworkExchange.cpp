#include "services/PeltoNetworkExchange.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>

PeltoNetworkExchange::PeltoNetworkExchange(const QNetworkRequest &request, QHttpMultiPart *body)
    : request(request)
    , body(body)
{
    // Moves into the network thread with the exchange.
    if (body)
        body->setParent(this);
}

PeltoNetworkExchange::~PeltoNetworkExchange()
{
    abort();
}

void PeltoNetworkExchange::start(QNetworkAccessManager *manager)
{
    if (ended || reply)
        return;
    reply = manager->post(request, body);
    // The body must outlive every read of it, which only the reply knows.
    if (body)
        body->setParent(reply);
    body = nullptr;
    connect(reply, &QNetworkReply::uploadProgress, this, &PeltoNetworkExchange::uploadProgress);
    connect(reply, &QNetworkReply::downloadProgress, this, &PeltoNetworkExchange::downloadProgress);
    connect(reply, &QNetworkReply::finished, this, &PeltoNetworkExchange::replyFinished);
}

void PeltoNetworkExchange::abort()
{
    ended = true;
    if (!reply)
        return;
    QNetworkReply *running = reply;
    reply = nullptr;
    running->disconnect(this);
    running->abort();
    running->deleteLater();
}

void PeltoNetworkExchange::replyFinished()
{
    QNetworkReply *finished = reply;
    if (!finished)
        return;
    reply = nullptr;
    ended = true;
    finished->disconnect(this);
    emit done(finished->error(), finished->errorString(),
              finished->attribute(QNetworkRequest::HttpStatusCodeAttribute),
              finished->attribute(QNetworkRequest::HttpReasonPhraseAttribute), finished->readAll());
    finished->deleteLater();
}
