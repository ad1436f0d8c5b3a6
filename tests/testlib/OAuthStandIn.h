#ifndef OAUTHSTANDIN_H
#define OAUTHSTANDIN_H

// A stand-in for a web mail provider's OAuth 2.0 and contacts endpoints: an
// HTTPS server on loopback whose certificate is signed by a CA made with
// openssl when the test starts. It records every request and answers:
//   GET  /o/oauth2/auth                      the sign-in page (see authTitle)
//   POST /o/oauth2/token                     the next token answer (see Answer)
//   GET  /m8/feeds/contacts/default/full     the contacts feed, paged
//   GET  /page/<name>                        a page set in `pages`
// Yahoo:
//   GET  /oauth2/request_auth                yahooAuthPage, else the page that
//                                            shows `code` in its "ib-title" span
//   POST /oauth2/get_token                   checks the Basic header and the
//                                            fields in order; next Answer + guid
//   GET  /v1/user/<guid>/contacts            yahooContacts (bearer checked)
// Outlook:
//   GET  /oauth20_authorize.srf              outlookAuthPage, else a redirect to
//                                            /oauth20_desktop.srf?outlookRedirectQuery
//   GET  /oauth20_desktop.srf                an empty page
//   POST /oauth20_token.srf                  checks no Authorization and the
//                                            fields in order; next Answer
//   GET  /v5.0/me/contacts                   outlookContacts (token in the query)
// Lives in the thread that made it; that thread's event loop must run while
// clients wait for it.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrlQuery>

class OAuthStandIn : public QTcpServer
{
    Q_OBJECT

public:
    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray target; // as sent, still encoded
    };
    struct Entry {
        QString name;
        QStringList emails;
        QStringList phones;
    };
    enum Answer { Tokens, UnauthorizedClient, OtherError, Empty, NotJson, NumericToken, NoRefresh };
    enum FeedShape { Normal, NoEntry, NoFeed, ZeroItems };

    // Makes the CA and the server certificate in `dir` (ca.pem, server.pem,
    // server.key); false when openssl fails.
    static bool makeCertificates(const QString &dir);
    // Trusts `caFile` for Qt WebEngine: a fresh NSS database in
    // $HOME/.pki/nssdb. False when certutil fails.
    static bool trustForWebEngine(const QString &caFile);

    explicit OAuthStandIn(const QString &certificateDir);
    bool start();
    QString base() const; // "https://127.0.0.1:<port>"

    // Token answers, first first; the last one repeats.
    QList<Answer> answers{Tokens};
    QString accessToken = QStringLiteral("access-1");
    QString refreshToken = QStringLiteral("refresh-1");
    QString code = QStringLiteral("4/code-1");
    // The sign-in page's title; empty: "Success code=<code>".
    QString authTitle;
    QList<Entry> entries;
    FeedShape shape = Normal;
    int pageSizeLimit = 25;
    // openSearch members of every feed page answered with these texts
    // instead ("openSearch$startIndex" -> "1"), as a faulty provider might.
    QMap<QString, QString> searchTexts;
    QMap<QString, QByteArray> pages; // "/page/<name>" -> HTML

    // The client the Yahoo and Outlook token endpoints accept.
    QString clientId = QStringLiteral("stand-in-client");
    QString clientSecret = QStringLiteral("stand-in-secret");
    QString guid = QStringLiteral("GUID-1");
    QByteArray yahooAuthPage;
    QByteArray yahooContacts = R"({"contacts":{"contact":[]}})";
    QByteArray outlookAuthPage;
    QString outlookRedirectQuery; // empty: "code=<code>&lc=1033"
    // When set, a sign-in page asked for by a browser (not the clients'
    // reachability check, whose User-Agent is "Browser 1.0") gets no answer:
    // its connection is closed, so the page cannot be loaded.
    bool dropBrowserSignIn = false;
    QByteArray outlookContacts = R"({"data":[]})";
    // The body fields of a form, in order, decoded.
    static QList<QPair<QString, QString>> formFields(const QByteArray &body);

    QList<Request> requests;
    QList<Request> requestsTo(const QString &path) const;

    // Entries "Contact <n>" with one address each.
    static QList<Entry> numbered(int count);

protected:
    void incomingConnection(qintptr handle) override;

private:
    void serve(class QSslSocket *socket, const Request &request);
    QByteArray tokenAnswer(const Request &request, int *status);
    QByteArray feedAnswer(const Request &request, int *status);
    QByteArray yahooTokenAnswer(const Request &request, int *status);
    QByteArray outlookTokenAnswer(const Request &request, int *status);
    QByteArray answerFor(Answer answer, bool withGuid, int *status);
    Answer nextAnswer();

    QSslCertificate certificate;
    QSslKey key;
};

#endif
