/*
 * Plays the sign-in, token and contacts endpoints of three mail providers over HTTPS on loopback,
 * so that clients can be tested without a network. makeCertificates() writes the key and
 * certificates to a folder, the constructor loads them from there, and start() listens, so they
 * have to run in that order. Every connection becomes a TLS socket whose bytes are gathered into
 * whole requests, recorded in `requests` and passed to serve(), which picks the reply by path. The
 * token endpoints check the form they were sent and share one queue of prepared answers, while the
 * contacts endpoints compare the access token with the one handed out.
 */
#include "testlib/OAuthStandIn.h"

#include "testlib/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslSocket>

namespace {

// Blocks until the program ends, for up to 30 seconds. A program that cannot be started, takes
// longer or exits with a code other than 0 gives false, with its output as a warning.
bool run(const QString &program, const QStringList &arguments, const QString &dir)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // readAll() reads standard output alone, so error text has to be merged into it to reach the
    // warning below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAll().constData());
        return false;
    }
    return true;
}

// Wraps a value the way the feed writes its texts: "Contact 1" becomes {"$t":"Contact 1"}. Numbers
// are passed in as strings too.
QJsonObject text(const QString &value)
{
    return QJsonObject{{QStringLiteral("$t"), value}};
}

} // namespace

bool OAuthStandIn::makeCertificates(const QString &dir)
{
    // Valid for two days, and backdated for clocks that run behind.
    const TestCertificates::Window window = TestCertificates::backdated(2);
    return TestCertificates::makeAuthority(dir, QStringLiteral("Pelto stand-in CA"), window)
           && TestCertificates::makeServer(dir, QStringLiteral("server"), QStringLiteral("127.0.0.1"),
                                           QStringLiteral("IP:127.0.0.1,DNS:localhost"), window);
}

// Replaces the database in the home folder, so HOME has to point to a folder whose certificate
// store the test may lose.
bool OAuthStandIn::trustForWebEngine(const QString &caFile)
{
    const QString db = QDir::homePath() + QStringLiteral("/.pki/nssdb");
    // Starting from nothing keeps an authority of an earlier run, stored under the same nickname,
    // from staying trusted.
    QDir(db).removeRecursively();
    QDir().mkpath(db);
    const QString target = QStringLiteral("sql:") + db;
    // The empty password keeps certutil from prompting. The trust flags "C,," accept the authority
    // for TLS servers and leave the mail and code signing fields blank.
    return run(QStringLiteral("certutil"),
               {QStringLiteral("-N"), QStringLiteral("-d"), target, QStringLiteral("--empty-password")}, db)
           && run(QStringLiteral("certutil"),
                  {QStringLiteral("-A"), QStringLiteral("-d"), target, QStringLiteral("-n"),
                   QStringLiteral("Pelto stand-in CA"), QStringLiteral("-t"), QStringLiteral("C,,"),
                   QStringLiteral("-i"), caFile},
                  db);
}

// Reports no error itself: a file that is missing or unreadable leaves the certificate or the key
// null, and start() then returns false.
OAuthStandIn::OAuthStandIn(const QString &certificateDir)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateDir + QStringLiteral("/server.pem"));
    if (!chain.isEmpty())
        certificate = chain.first();
    // The key is read as an elliptic curve key; one of another kind would come out null.
    QFile keyFile(certificateDir + QStringLiteral("/server.key"));
    if (keyFile.open(QIODevice::ReadOnly))
        key = QSslKey(&keyFile, QSsl::Ec);
}

// Port 0 lets the system choose a free port, so suites running side by side do not collide.
bool OAuthStandIn::start()
{
    return !certificate.isNull() && !key.isNull() && listen(QHostAddress::LocalHost, 0);
}

// The port is known once start() has succeeded; before that serverPort() is 0 and the address is
// of no use.
QString OAuthStandIn::base() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(serverPort());
}

// Compares the decoded path without its query, so a request for "/page/a?x=1" is found under
// "/page/a". The copies come in order of arrival.
QList<OAuthStandIn::Request> OAuthStandIn::requestsTo(const QString &path) const
{
    QList<Request> found;
    for (const Request &request : requests) {
        if (request.path == path)
            found.append(request);
    }
    return found;
}

QList<OAuthStandIn::Entry> OAuthStandIn::numbered(int count)
{
    QList<Entry> list;
    for (int i = 1; i <= count; ++i)
        list.append({QStringLiteral("Contact %1").arg(i), {QStringLiteral("c%1@mail.example").arg(i)}, {}});
    return list;
}

// Overridden because QTcpServer would make plain sockets. The socket is handled entirely here and
// never becomes a pending connection, so nextPendingConnection() does not return it.
void OAuthStandIn::incomingConnection(qintptr handle)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(certificate);
    socket->setPrivateKey(key);
    // The socket is deleted later because it is still emitting this signal. Without this, closed
    // connections would pile up until the server is destroyed.
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] {
        // A request may arrive in several pieces, so what earlier calls left over is kept on the
        // socket itself, separate for each connection.
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        // Clients keep the connection for their next request.
        for (;;) {
            // The blank line ends the headers. Until it has arrived nothing is parsed and the
            // bytes wait in the buffer.
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                break;
            Request request;
            // Splitting at the line feed leaves a carriage return at the end of the lines, which
            // the trimmed() calls below remove.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            const QUrl target(QString::fromLatin1(first.value(1)));
            request.path = target.path();
            request.query = QUrlQuery(target);
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines.at(i).indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                           lines.at(i).mid(colon + 1).trimmed());
            }
            // A missing header counts as 0, which suits a GET without a body.
            const int length = request.headers.value("content-length").toInt();
            // The 4 is the blank line's own length. With the headers ending at 100 and a body of
            // 20, at least 124 bytes are needed; with fewer, the whole request stays buffered and
            // is parsed again when more arrive.
            if (buffer.size() < end + 4 + length)
                break;
            request.body = buffer.mid(end + 4, length);
            // Cuts off exactly this request, so that bytes of a following one already received are
            // parsed in the next round.
            buffer.remove(0, end + 4 + length);
            // Recorded before it is answered, so refused requests and those whose connection is
            // dropped are listed as well.
            requests.append(request);
            serve(socket, request);
        }
        socket->setProperty("buffer", buffer);
    });
    // The certificate and the key have to be set before the handshake starts. After it, readyRead
    // delivers decrypted bytes.
    socket->startServerEncryption();
}

// Writes one reply per request, except when the sign-in is dropped. The helpers receive `status`
// as 200 and change it when they refuse a request.
void OAuthStandIn::serve(QSslSocket *socket, const Request &request)
{
    int status = 200;
    QByteArray type = "application/json";
    QByteArray body;
    // Holds complete header lines with their line ends, so that leaving it empty still gives a
    // valid reply.
    QByteArray extraHeaders;
    const bool signInPage = request.path == QLatin1String("/o/oauth2/auth")
                            || request.path == QLatin1String("/oauth2/request_auth")
                            || request.path == QLatin1String("/oauth20_authorize.srf");
    if (dropBrowserSignIn && signInPage && request.headers.value("user-agent") != "Browser 1.0") {
        socket->disconnectFromHost();
        return;
    }
    if (request.path == QLatin1String("/o/oauth2/auth")) {
        type = "text/html";
        // With the default code the title reads "Success code=4/code-1". It is escaped below, so a
        // code or title containing markup characters arrives unchanged.
        const QString title = authTitle.isEmpty() ? QStringLiteral("Success code=") + code : authTitle;
        body = "<html><head><title>" + title.toHtmlEscaped().toUtf8()
               + "</title></head><body><h1>Stand-in provider</h1><p>Sign in to continue.</p>"
                 "<input id=user autofocus placeholder='Email or phone'>"
                 "<p><a id=out href='https://elsewhere.example/help'>Help</a></p></body></html>";
    } else if (request.path == QLatin1String("/o/oauth2/token")) {
        body = tokenAnswer(request, &status);
    } else if (request.path == QLatin1String("/m8/feeds/contacts/default/full")) {
        body = feedAnswer(request, &status);
    } else if (request.path == QLatin1String("/oauth2/request_auth")) {
        type = "text/html";
        body = !yahooAuthPage.isEmpty()
                   ? yahooAuthPage
                   : "<html><head><title>Yahoo stand-in</title></head><body><p>Your code:</p>"
                     "<p><span class=\"ib-title\">" + code.toHtmlEscaped().toUtf8() + "</span></p></body></html>";
    } else if (request.path == QLatin1String("/oauth2/get_token")) {
        body = yahooTokenAnswer(request, &status);
    } else if (request.path.startsWith(QLatin1String("/v1/user/"))) {
        // Compares the target as it was sent, so the guid has to be percent-encoded and the query
        // has to be exactly "format=json". Any difference gives 401, just as a wrong token does.
        const bool ok = request.headers.value("authorization") == "Bearer " + accessToken.toUtf8()
                        && request.target == "/v1/user/" + QUrl::toPercentEncoding(guid) + "/contacts?format=json";
        status = ok ? 200 : 401;
        body = ok ? yahooContacts : QByteArray(R"({"error":"unauthorized"})");
    } else if (request.path == QLatin1String("/oauth20_authorize.srf")) {
        // A request without a query gets a plain page instead of a redirect, even when no page was
        // set.
        if (!outlookAuthPage.isEmpty() || request.query.isEmpty()) {
            type = "text/html";
            body = !outlookAuthPage.isEmpty() ? outlookAuthPage
                                              : QByteArray("<html><body>Outlook stand-in</body></html>");
        } else {
            // The default code is encoded, giving "code=4%2Fcode-1&lc=1033". outlookRedirectQuery
            // is inserted as it stands, so a test has to encode it itself.
            const QString query = outlookRedirectQuery.isEmpty()
                                      ? QStringLiteral("code=") + QString::fromLatin1(QUrl::toPercentEncoding(code))
                                            + QStringLiteral("&lc=1033")
                                      : outlookRedirectQuery;
            status = 302;
            extraHeaders = "Location: " + base().toUtf8() + "/oauth20_desktop.srf?" + query.toUtf8() + "\r\n";
        }
    } else if (request.path == QLatin1String("/oauth20_desktop.srf")) {
        type = "text/html";
        body = "<html><head><title>Redirect</title></head><body></body></html>";
    } else if (request.path == QLatin1String("/oauth20_token.srf")) {
        body = outlookTokenAnswer(request, &status);
    } else if (request.path == QLatin1String("/v5.0/me/contacts")) {
        // The token arrives in the query here, not in a header, and is fully decoded before it is
        // compared with the plain text.
        const bool ok = request.query.queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded) == accessToken;
        status = ok ? 200 : 401;
        body = ok ? outlookContacts : QByteArray(R"({"error":"unauthorized"})");
    } else if (request.path.startsWith(QLatin1String("/page/")) && pages.contains(request.path.mid(6))) {
        // mid(6) drops "/page/", so the keys of `pages` are bare names: "/page/help" looks up
        // "help". An unknown name ends in the 404 below.
        type = "text/html";
        body = pages.value(request.path.mid(6));
    } else {
        status = 404;
        body = "{}";
    }
    // The length is in bytes and tells the client where the reply ends, since the connection stays
    // open. Every status but 200, the redirect's 302 included, has the reason "Refused".
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Refused")
                       + "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size())
                       + "\r\n" + extraHeaders + "\r\n" + body;
    socket->write(reply);
}

// Removes the front answer while more than one is left: {OtherError, Tokens} gives OtherError once
// and then Tokens for good. An empty list gives Tokens. All token endpoints draw on the same list.
OAuthStandIn::Answer OAuthStandIn::nextAnswer()
{
    return answers.size() > 1 ? answers.takeFirst() : answers.value(0, Tokens);
}

// Keeps the order sent, which the Yahoo and Outlook checks rely on. "a=1&b&c=x%20y" gives a with
// "1" and c with "x y"; the piece without an equals sign is dropped. A plus sign stays a plus
// sign.
QList<QPair<QString, QString>> OAuthStandIn::formFields(const QByteArray &body)
{
    QList<QPair<QString, QString>> fields;
    for (const QByteArray &piece : body.split('&')) {
        const int equals = piece.indexOf('=');
        if (equals < 0)
            continue;
        fields.append({QUrl::fromPercentEncoding(piece.left(equals)), QUrl::fromPercentEncoding(piece.mid(equals + 1))});
    }
    return fields;
}

// Keys in the order given; values where one is expected.
static bool fieldsAre(const QList<QPair<QString, QString>> &fields, const QList<QPair<QString, QString>> &expected)
{
    if (fields.size() != expected.size())
        return false;
    for (int i = 0; i < fields.size(); ++i) {
        if (fields.at(i).first != expected.at(i).first)
            return false;
        // A null expected value, such as QString(), accepts anything. An empty one that is not
        // null has to match.
        if (!expected.at(i).second.isNull() && fields.at(i).second != expected.at(i).second)
            return false;
    }
    return true;
}

// The grant is read from the first field and put back into the expected list, so it proves nothing
// there and is checked by name below. An empty body gives an empty grant and is refused.
QByteArray OAuthStandIn::yahooTokenAnswer(const Request &request, int *status)
{
    const auto fields = formFields(request.body);
    const QString grant = fields.value(0).second;
    const QByteArray basic = "Basic " + (clientId + QLatin1Char(':') + clientSecret).toUtf8().toBase64();
    QList<QPair<QString, QString>> expected{{QStringLiteral("grant_type"), grant},
                                            {QStringLiteral("client_id"), clientId},
                                            {QStringLiteral("client_secret"), clientSecret},
                                            {QStringLiteral("redirect_uri"), QStringLiteral("oob")}};
    // Exchanging a code takes six fields and refreshing takes five; the code or refresh token
    // itself may have any value.
    if (grant == QLatin1String("authorization_code"))
        expected += {{QStringLiteral("response_type"), QStringLiteral("token")}, {QStringLiteral("code"), QString()}};
    else
        expected += {{QStringLiteral("refresh_token"), QString()}};
    const bool wellFormed = request.method == "POST" && request.headers.value("authorization") == basic
                            && request.headers.value("content-type") == "application/x-www-form-urlencoded"
                            && (grant == QLatin1String("refresh_token") || grant == QLatin1String("authorization_code"))
                            && fieldsAre(fields, expected);
    if (!wellFormed) {
        *status = 400;
        return R"({"error":"invalid_request"})";
    }
    // The queue moves on for well-formed requests alone, so a refused one does not use up a
    // prepared answer.
    return answerFor(nextAnswer(), true, status);
}

// The grant is the fifth and last field here, so a shorter form yields an empty grant and is
// refused. The redirect address contains the current port.
QByteArray OAuthStandIn::outlookTokenAnswer(const Request &request, int *status)
{
    const auto fields = formFields(request.body);
    const QString grant = fields.value(4).second;
    const QString redirect = base() + QStringLiteral("/oauth20_desktop.srf");
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("client_id"), clientId},
        {QStringLiteral("redirect_uri"), redirect},
        {QStringLiteral("client_secret"), clientSecret},
        {grant == QLatin1String("refresh_token") ? QStringLiteral("refresh_token") : QStringLiteral("code"), QString()},
        {QStringLiteral("grant_type"), grant}};
    // The client's credentials belong in the form here, so a request that also has an
    // Authorization header is refused.
    const bool wellFormed = request.method == "POST" && !request.headers.contains("authorization")
                            && request.headers.value("content-type") == "application/x-www-form-urlencoded"
                            && (grant == QLatin1String("refresh_token") || grant == QLatin1String("authorization_code"))
                            && fieldsAre(fields, expected);
    if (!wellFormed) {
        *status = 400;
        return R"({"error":"invalid_request"})";
    }
    return answerFor(nextAnswer(), false, status);
}

QByteArray OAuthStandIn::tokenAnswer(const Request &request, int *status)
{
    // Taken before the request is checked, so a malformed request uses up an answer too, unlike at
    // the other two token endpoints.
    const Answer answer = nextAnswer();
    const QUrlQuery form(QString::fromLatin1(request.body));
    const QString grant = form.queryItemValue(QStringLiteral("grant_type"));
    // Looser than the other two checks: the fields may come in any order, and the client's id and
    // secret just have to be present.
    const bool wellFormed = request.method == "POST"
                            && request.headers.value("content-type") == "application/x-www-form-urlencoded"
                            && !form.queryItemValue(QStringLiteral("client_id")).isEmpty()
                            && !form.queryItemValue(QStringLiteral("client_secret")).isEmpty()
                            && (grant == QLatin1String("refresh_token") || grant == QLatin1String("authorization_code"));
    if (!wellFormed) {
        *status = 400;
        return R"({"error":"invalid_request"})";
    }
    return answerFor(answer, false, status);
}

// Sets the status for the two error answers alone. Empty, NotJson and NumericToken therefore
// arrive as 200 with a body the client cannot use as it expects.
QByteArray OAuthStandIn::answerFor(Answer answer, bool withGuid, int *status)
{
    switch (answer) {
    case UnauthorizedClient:
        *status = 401;
        return R"({"error":"unauthorized_client"})";
    case OtherError:
        *status = 400;
        return R"({"error":"invalid_grant"})";
    case Empty:
        return QByteArray();
    case NotJson:
        return "<html>not json</html>";
    case NumericToken:
        return R"({"access_token":12345,"expires_in":3600})";
    case NoRefresh:
        // Leaves out the expiry time and the guid as well as the refresh token, even when
        // `withGuid` is set.
        return QJsonDocument(QJsonObject{{QStringLiteral("access_token"), accessToken}}).toJson();
    case Tokens:
        break;
    }
    QJsonObject tokens{{QStringLiteral("access_token"), accessToken},
                       {QStringLiteral("refresh_token"), refreshToken},
                       {QStringLiteral("expires_in"), 3600},
                       {QStringLiteral("token_type"), QStringLiteral("Bearer")}};
    if (withGuid)
        tokens.insert(QStringLiteral("xoauth_yahoo_guid"), guid);
    return QJsonDocument(tokens).toJson();
}

// The token is checked before the shape, so a wrong one gives 401 even for NoFeed.
QByteArray OAuthStandIn::feedAnswer(const Request &request, int *status)
{
    if (request.headers.value("authorization") != "Bearer " + accessToken.toUtf8()) {
        *status = 401;
        return R"({"error":"unauthorized"})";
    }
    if (shape == NoFeed)
        return R"({"version":"1.0"})";
    // Entries are counted from 1. A missing or unreadable start index converts to 0 and is raised
    // to 1.
    const int start = qMax(1, request.query.queryItemValue(QStringLiteral("start-index")).toInt());
    const int asked = request.query.queryItemValue(QStringLiteral("max-results")).toInt();
    // A client asking for 100 gets 25 with the default limit. One that sends no max-results asks
    // for 0 and gets an empty page.
    const int size = qMin(asked, pageSizeLimit);
    QJsonArray list;
    // With 60 entries, a start of 51 and a size of 25, this runs from 51 to 60 and lists ten. A
    // start past the end lists none.
    for (int i = start; i < start + size && i <= entries.size(); ++i) {
        const Entry &entry = entries.at(i - 1);
        QJsonArray emails;
        for (const QString &address : entry.emails)
            emails.append(QJsonObject{{QStringLiteral("address"), address}});
        QJsonArray phones;
        for (const QString &phone : entry.phones)
            phones.append(text(phone));
        list.append(QJsonObject{{QStringLiteral("title"), text(entry.name)},
                                {QStringLiteral("gd$email"), emails},
                                {QStringLiteral("gd$phoneNumber"), phones}});
    }
    // The total counts all entries, not this page, and the page size is the one granted, even if
    // the last page holds fewer. ZeroItems changes just the reported number; the entries are still
    // sent.
    QJsonObject feed{{QStringLiteral("openSearch$totalResults"), text(QString::number(entries.size()))},
                     {QStringLiteral("openSearch$startIndex"), text(QString::number(start))},
                     {QStringLiteral("openSearch$itemsPerPage"), text(QString::number(shape == ZeroItems ? 0 : size))}};
    // insert() replaces a member of the same name, so this has to follow the computed values.
    for (auto it = searchTexts.cbegin(); it != searchTexts.cend(); ++it)
        feed.insert(it.key(), text(it.value()));
    // NoEntry omits the member altogether, whereas a page past the end has an empty array.
    if (shape != NoEntry)
        feed.insert(QStringLiteral("entry"), list);
    return QJsonDocument(QJsonObject{{QStringLiteral("feed"), feed}}).toJson(QJsonDocument::Compact);
}
