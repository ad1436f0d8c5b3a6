#pragma once
// Posts a request the way the client's request framework lays out its form
// (Qt multipart: json_secure, json_id, then the blob), with the Basic
// credential, and waits for the reply within a bounded time.

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <optional>
#include <string>

class QNetworkAccessManager;
class QUrl;

struct PeltoTestForm {
    std::optional<std::string> jsonSecure;
    std::optional<std::string> jsonId;
    std::optional<std::string> blob;
};

struct PeltoTestFormReply {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;  // TimeoutError when no reply came in time
};

// caFile: the certificate authority to trust; empty trusts only the system's.
PeltoTestFormReply peltoTestPostForm(QNetworkAccessManager &manager, const QUrl &url, const QByteArray &credential,
                                     const QString &caFile, const PeltoTestForm &form);
