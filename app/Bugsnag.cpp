/*
 * Turns one crash into a JSON report and posts it over the network. notify checks the key and the
 * endpoint, makePayload gathers its arguments and the values left by the setters into plain
 * records, and payloadJson turns those into the body that is posted. The outcome arrives later
 * through requestFinished, which emits reportSent, so the thread needs a running event loop after
 * notify. The setters and addCaCertificates affect reports made after them and so have to come
 * before notify.
 */
#include "app/Bugsnag.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace Ostrel {

const char *const Bugsnag::notifierName = "Pelto Messenger";
const char *const Bugsnag::notifierVersion = "2.6.0.002";

Bugsnag::Bugsnag(const QString &apiKey, const QUrl &notifyUrl, const QString &notifierUrl, QObject *parent)
    : QObject(parent)
    , apiKey(apiKey)
    , notifyUrl(notifyUrl)
    , notifierUrl(notifierUrl)
    , notifyReleaseStages{QStringLiteral("production"), QStringLiteral("development")}
    , releaseStage(QStringLiteral("production"))
{
}

void Bugsnag::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    // Adds to the earlier certificates instead of replacing them, so several calls accumulate.
    extraCaCertificates += certificates;
}

void Bugsnag::setUser(const QString &id, const QString &name, const QString &email)
{
    userId = id;
    userName = name;
    userEmail = email;
}

// Turns "file;method;line" texts into frames, in the order given. An empty list still gives one
// frame, so the stacktrace of a report is never empty.
QList<StackFrame> Bugsnag::parseFrames(const QStringList &frames)
{
    if (frames.isEmpty()) {
        StackFrame placeholder;
        placeholder.file = QStringLiteral("foo");
        placeholder.method = QStringLiteral("bar");
        placeholder.lineNumber = 777;
        return {placeholder};
    }
    QList<StackFrame> out;
    StackFrame frame;   // what a text leaves out stays as in the frame before
    for (const QString &text : frames) {
        const QStringList parts = text.split(QLatin1Char(';'));
        // split keeps empty parts, so even an empty text yields one part and at(0) exists. Parts
        // after the third are ignored.
        frame.file = parts.at(0);
        if (parts.size() > 1)
            frame.method = parts.at(1);
        if (parts.size() > 2)
            frame.lineNumber = parts.at(2).toInt();   // 0 when not a number
        out.append(frame);
    }
    return out;
}

// Changes nothing in the object and sends nothing. groupingHash, and columnNumber and inProject of
// the frames, keep their defaults here.
Payload Bugsnag::makePayload(const QString &errorClass, const QString &message, const QString &context,
                             const QStringList &frames, const MetaData *metaData) const
{
    Payload payload;
    payload.apiKey = apiKey;
    payload.notifier = {QLatin1String(notifierName), QLatin1String(notifierVersion), notifierUrl};

    ExceptionInfo exception;
    exception.errorClass = errorClass;
    exception.message = message;
    exception.stacktrace = parseFrames(frames);

    Event event;
    event.exceptions = {exception};
    event.context = context;
    event.severity = QStringLiteral("error");
    event.userId = userId;
    event.userName = userName;
    event.userEmail = userEmail;
    event.appVersion = appVersion;
    event.releaseStage = releaseStage;
    event.osVersion = osVersion;
    event.hostName = hostName;
    // A null metaData leaves the event's tabs empty, and eventJson then writes no metaData object.
    if (metaData)
        event.metaData = *metaData;
    payload.events = {event};
    return payload;
}

namespace {

QJsonObject frameJson(const StackFrame &frame)
{
    return QJsonObject{{QStringLiteral("file"), frame.file},
                       {QStringLiteral("lineNumber"), frame.lineNumber},
                       {QStringLiteral("columnNumber"), frame.columnNumber},
                       {QStringLiteral("method"), frame.method},
                       {QStringLiteral("inProject"), frame.inProject}};
}

QJsonObject exceptionJson(const ExceptionInfo &exception)
{
    QJsonArray frames;
    for (const StackFrame &frame : exception.stacktrace)
        frames.append(frameJson(frame));
    return QJsonObject{{QStringLiteral("errorClass"), exception.errorClass},
                       {QStringLiteral("message"), exception.message},
                       {QStringLiteral("stacktrace"), frames}};
}

// Writes one event and leaves out what is empty, so the optional keys appear just when they have
// something to say.
QJsonObject eventJson(const Event &event)
{
    QJsonObject out{{QStringLiteral("payloadVersion"), QStringLiteral("2")}};
    if (!event.exceptions.isEmpty()) {
        QJsonArray exceptions;
        for (const ExceptionInfo &exception : event.exceptions)
            exceptions.append(exceptionJson(exception));
        out.insert(QStringLiteral("exceptions"), exceptions);
    }
    // Inserts a text under its key unless it is empty; the keys are plain Latin-1 literals.
    auto putText = [&out](const char *key, const QString &value) {
        if (!value.isEmpty())
            out.insert(QLatin1String(key), value);
    };
    putText("context", event.context);
    putText("groupingHash", event.groupingHash);
    putText("severity", event.severity);
    if (!event.userId.isEmpty() || !event.userEmail.isEmpty())
        out.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), event.userId},
                                                       {QStringLiteral("name"), event.userName},
                                                       {QStringLiteral("email"), event.userEmail}});
    // One filled value is enough to write the whole object, with the other as an empty string: no
    // version and stage "production" gives {"version": "", "releaseStage": "production"}. The
    // device object below follows the same rule.
    if (!event.appVersion.isEmpty() || !event.releaseStage.isEmpty())
        out.insert(QStringLiteral("app"), QJsonObject{{QStringLiteral("version"), event.appVersion},
                                                      {QStringLiteral("releaseStage"), event.releaseStage}});
    if (!event.osVersion.isEmpty() || !event.hostName.isEmpty())
        out.insert(QStringLiteral("device"), QJsonObject{{QStringLiteral("osVersion"), event.osVersion},
                                                         {QStringLiteral("hostname"), event.hostName}});
    QJsonObject tabs;
    for (auto tab = event.metaData.cbegin(); tab != event.metaData.cend(); ++tab) {
        QJsonObject entries;
        for (auto entry = tab->cbegin(); entry != tab->cend(); ++entry)
            entries.insert(entry.key(), entry.value());
        // A tab without entries is dropped, and if that leaves no tabs the metaData key is dropped
        // too.
        if (!entries.isEmpty())
            tabs.insert(tab.key(), entries);
    }
    if (!tabs.isEmpty())
        out.insert(QStringLiteral("metaData"), tabs);
    return out;
}

}  // namespace

QJsonObject Bugsnag::payloadJson(const Payload &payload)
{
    QJsonArray events;
    for (const Event &event : payload.events)
        events.append(eventJson(event));
    return QJsonObject{{QStringLiteral("apiKey"), payload.apiKey},
                       {QStringLiteral("notifier"), QJsonObject{{QStringLiteral("name"), payload.notifier.name},
                                                                {QStringLiteral("version"), payload.notifier.version},
                                                                {QStringLiteral("url"), payload.notifier.url}}},
                       {QStringLiteral("events"), events}};
}

// When this returns false no request exists and reportSent will not come, so a caller must not
// wait for it.
bool Bugsnag::notify(const QString &errorClass, const QString &message, const QString &context,
                     const QStringList &frames, const MetaData *metaData)
{
    // The key never travels in the clear, nor to an endpoint not configured.
    const QString scheme = secure ? QStringLiteral("https") : QStringLiteral("http");
    // The host is tested separately because a URL can be valid without one. With secure at its
    // default of true, the scheme has to be https.
    if (apiKey.isEmpty() || !notifyUrl.isValid() || notifyUrl.host().isEmpty() || notifyUrl.scheme() != scheme)
        return false;

    QNetworkRequest request(notifyUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // setCaCertificates replaces the whole list, so the default authorities are put back in
        // along with the extra ones. Without them, servers signed by the usual authorities would
        // be refused.
        tls.setCaCertificates(tls.caCertificates() + extraCaCertificates);
        request.setSslConfiguration(tls);
    }

    // Each report gets its own manager, whose finished signal therefore fires for this report's
    // reply alone. As a child of this object it is deleted along with it.
    auto *manager = new QNetworkAccessManager(this);
    connect(manager, &QNetworkAccessManager::finished, this, &Bugsnag::requestFinished);
    connect(manager, &QNetworkAccessManager::sslErrors, this, &Bugsnag::slotsslErrors);

    const QByteArray body =
        QJsonDocument(payloadJson(makePayload(errorClass, message, context, frames, metaData))).toJson(QJsonDocument::Indented);
    lastReply = manager->post(request, body);
    connect(lastReply, &QNetworkReply::errorOccurred, this, &Bugsnag::slotError);
    return true;
}

// Ends each request, good or bad. Qt reports HTTP statuses of 400 and above as reply errors, so a
// refusal by the service also gives reportSent(false).
void Bugsnag::requestFinished(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        emit reportSent(false);
    } else {
        // Only success or failure matters; the answer is read and dropped.
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        reply->readAll();
        emit reportSent(true);
    }
    // A later notify may already have put its own reply in lastReply; the comparison keeps that
    // one.
    if (reply == lastReply)
        lastReply = nullptr;
    // The reply is still in use by the signal that led here, so its deletion is left to the event
    // loop.
    reply->deleteLater();
}

void Bugsnag::slotsslErrors(QNetworkReply *, const QList<QSslError> &)
{
    // Never ignored: the request ends with an error.
}

// Empty because finished follows errorOccurred: the failure is reported by requestFinished, and
// emitting here as well would report it twice.
void Bugsnag::slotError(QNetworkReply::NetworkError)
{
}

}  // namespace Ostrel
