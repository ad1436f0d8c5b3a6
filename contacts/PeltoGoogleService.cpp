/*
 * Runs the import in two stages. The OAuth2 client's signals first bring a token, an error or a
 * dismissal; with a token the service is submitted, and each page reply then either asks for the
 * next page or ends the run. An end before submission emits serviceExecuteDone directly, a later
 * one goes through finish() and emits serviceExecuted. One page is open at a time: currentReply
 * names its reply and pageStart its first index.
 */
#include "contacts/PeltoGoogleService.h"

#include "contacts/OAuth2.h"
#include "contacts/PeltoImportedContacts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <limits>

namespace {

// An openSearch number: the member's "$t", decimal text or a number; an
// absent member reads 0. False when it is there but not a whole number from
// 0 to INT_MAX, so that page arithmetic never leaves the int range.
bool searchNumber(const QJsonObject &feed, const char *member, int *number)
{
    // A missing member becomes an empty object whose "$t" is undefined, so the chain needs no
    // checks of its own and ends in the last branch with 0.
    const QJsonValue value = feed.value(QLatin1String(member)).toObject().value(QLatin1String("$t"));
    qint64 read = 0;
    bool ok = true;
    if (value.isString()) {
        read = value.toString().toLongLong(&ok);
    } else if (value.isDouble()) {
        const double d = value.toDouble();
        // The range is tested before the conversion because casting a double that does not fit
        // qint64 is undefined. 25.0 passes; 25.5 fails, as its whole part is 25.
        ok = d >= 0 && d <= double(std::numeric_limits<int>::max()) && d == double(qint64(d));
        read = ok ? qint64(d) : 0;
    } else {
        ok = value.isUndefined() || value.isNull();
    }
    // Still needed for text: "3000000000" parses well as 64 bits but is above INT_MAX.
    if (!ok || read < 0 || read > std::numeric_limits<int>::max())
        return false;
    *number = int(read);
    return true;
}

} // namespace

PeltoGoogleService::PeltoGoogleService(QSettings *settings, QWidget *dialogParent, bool quiet,
                                       const PeltoGoogleProvider &provider)
    : PeltoService(10000)
    , provider(provider)
{
    type = 8;
    noDefaultAuth = true;
    oauth = new OAuth2(dialogParent, quiet);
    oauth->setSettings(settings);
    oauth->setProvider(provider);
}

// The guarded pointer is null once dropClient() has run or the client has been destroyed
// elsewhere, so nothing is deleted twice.
PeltoGoogleService::~PeltoGoogleService()
{
    if (oauth)
        delete oauth.data();
}

OAuth2 *PeltoGoogleService::client() const
{
    return oauth;
}

// The signals are connected before the start, so that an end reported during the call is heard.
// Each call would connect them again and run the handlers twice, so call it once.
void PeltoGoogleService::startLogin()
{
    if (!oauth)
        return;
    connect(oauth, &OAuth2::sigAuthenticationDone, this, &PeltoGoogleService::slotSvcAuthenticationDone);
    connect(oauth, &OAuth2::sigErrorOccured, this, &PeltoGoogleService::slotSvcAuthenticationFailed);
    connect(oauth, &OAuth2::sigUserDismissed, this, &PeltoGoogleService::slotGoogleUserDismissed);
    oauth->startLogin();
}

void PeltoGoogleService::raiseLoginDialog()
{
    if (oauth)
        oauth->raiseLoginDialog();
}

// Runs inside slots called by the client's own signals, hence deleteLater(): deleting at once
// would destroy the sender during its emit. Disconnecting first keeps later signals of the dying
// client away, and the null pointer makes a second call harmless.
void PeltoGoogleService::dropClient()
{
    if (!oauth)
        return;
    oauth->disconnect(this);
    oauth->deleteLater();
    oauth = nullptr;
}

void PeltoGoogleService::slotSvcAuthenticationDone()
{
    if (loggingOut || !oauth)
        return;
    // Copied before dropClient(), which clears the pointer it is read through.
    token = oauth->accessToken();
    dropClient();
    if (token.isEmpty()) {
        errorText = tr("Google getContacts failing, not token seen!");
        emit serviceExecuteDone(this);
        return;
    }
    // Must come before submit(): from then on the page replies fill this list in the service's
    // thread.
    clearGoogleContactResults();
    wasSubmitted = true;
    PeltoService::submit(this);
}

// The client is deleted later, not in dropClient() itself, so the text stays readable even if it
// refers to a string the client holds.
void PeltoGoogleService::slotSvcAuthenticationFailed(const QString &text)
{
    dropClient();
    errorText = text;
    emit serviceExecuteDone(this);
}

void PeltoGoogleService::slotGoogleUserDismissed()
{
    dropClient();
    errorText = tr("Google Login dismissed");
    // Set before the signal, so that a receiver can tell a dismissal from an error.
    dismissed = true;
    emit serviceExecuteDone(this);
}

void PeltoGoogleService::releaseService(PeltoService *service)
{
    auto *google = qobject_cast<PeltoGoogleService *>(service);
    if (google && !google->wasSubmitted) {
        // Never given a thread: it still lives in this one.
        google->deleteLater();
        return;
    }
    PeltoService::release(service);
}

void PeltoGoogleService::serviceExecute(PeltoService *svc)
{
    if (svc != this || loggingOut)
        return;
    // Indexes start at 1. Later pages take their size from the reply's own
    // "openSearch$itemsPerPage" instead of 25.
    requestPage(1, 25);
}

void PeltoGoogleService::requestPage(int firstIndex, int pageSize)
{
    // Kept for readPage(), which compares the reply's position with it.
    pageStart = firstIndex;
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    QUrl address(provider.feedEndpoint);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("start-index"), QString::number(firstIndex));
    query.addQueryItem(QStringLiteral("max-results"), QString::number(pageSize));
    query.addQueryItem(QStringLiteral("alt"), QStringLiteral("json"));
    address.setQuery(query);
    requestUrl = address.toString();
    QNetworkRequest request(address);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toLatin1(), it.value().toLatin1());
    request.setSslConfiguration(providerSslConfiguration());
    // Made at the first request and not in the constructor, which runs in the GUI thread: a
    // manager may only be used in the thread it belongs to. Later pages reuse it, so the signal is
    // connected once.
    if (!networkManager) {
        networkManager = new QNetworkAccessManager(this);
        connect(networkManager, &QNetworkAccessManager::finished, this, &PeltoGoogleService::slotGotContactReply);
    }
    currentReply = networkManager->get(request);
}

void PeltoGoogleService::slotGotContactReply(QNetworkReply *reply)
{
    if (!reply || reply != currentReply)
        return;
    // The manager is still emitting finished() for this reply, so it may not be deleted at once.
    // currentReply is cleared here because requestPage() below sets it anew.
    reply->deleteLater();
    currentReply = nullptr;
    if (loggingOut) {
        // Nothing of this reply is kept, but the requester still hears the
        // end, so the request is released rather than left pending.
        finish(false, tr("Google Login dismissed"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        finish(false, tr("Network Connectivity Error ") + (status.isValid() ? status.toString() : QString())
                          + tr(": Please check your Internet access"));
        return;
    }
    QByteArray body = reply->readAll();
    // Cut at the first zero byte, as the JSON parser refuses anything but blanks after the
    // document.
    const int end = body.indexOf('\0');
    if (end >= 0)
        body.truncate(end);
    int next = 0;
    int pageSize = 0;
    bool hadEntries = false;
    if (!readPage(body, &next, &pageSize, &hadEntries))
        return;
    if (next > 0) {
        requestPage(next, pageSize);
        return;
    }
    if (hadEntries)
        finish(true, tr("success"));
    else
        finish(false, tr("No Google contacts were found."));
}

// False when the import ended here; else *next > 0 asks for another page.
bool PeltoGoogleService::readPage(const QByteArray &body, int *next, int *pageSize, bool *hadEntries)
{
    // Text that does not parse gives an empty object, so broken JSON and a missing "feed" end in
    // the same failure.
    const QJsonObject document = QJsonDocument::fromJson(body).object();
    if (!document.value(QLatin1String("feed")).isObject()) {
        finish(false, tr("The Google contacts reply could not be read."));
        return false;
    }
    const QJsonObject feed = document.value(QLatin1String("feed")).toObject();
    int total = 0;
    int start = 0;
    int perPage = 0;
    if (!searchNumber(feed, "openSearch$totalResults", &total) || !searchNumber(feed, "openSearch$startIndex", &start)
        || !searchNumber(feed, "openSearch$itemsPerPage", &perPage)) {
        finish(false, tr("The Google contacts reply could not be read."));
        return false;
    }
    *hadEntries = feed.contains(QLatin1String("entry"));
    for (const QJsonValue &value : feed.value(QLatin1String("entry")).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QLatin1String("title")).toObject().value(QLatin1String("$t")).toString();
        if (name.isEmpty())
            continue;
        // Only the name is required: an entry without addresses or numbers is kept too. The result
        // list owns the record until it is cleared or moved.
        auto *contact = new Contact(Contact::Google);
        contact->name = name;
        for (const QJsonValue &email : entry.value(QLatin1String("gd$email")).toArray()) {
            const QString address = email.toObject().value(QLatin1String("address")).toString();
            if (!address.isEmpty())
                contact->emails.append(address);
        }
        for (const QJsonValue &phone : entry.value(QLatin1String("gd$phoneNumber")).toArray()) {
            const QString text = phone.toObject().value(QLatin1String("$t")).toString();
            if (!text.isEmpty())
                contact->addPhone(text);
        }
        googleContactResults.append(contact);
    }
    // Both are at most INT_MAX: their sum fits a 64-bit number.
    const qint64 following = qint64(start) + perPage;
    *next = 0;
    if (following < total) {
        // A page that does not lead past the one asked for would be asked
        // for again and again.
        if (perPage <= 0 || following <= pageStart) {
            // Example: index 26 was asked for, but the reply says start 1 with 25 per page. 1 + 25
            // = 26 does not lead past 26, so the import ends. Contacts read so far stay in
            // googleContactResults.
            finish(false, tr("The Google contacts reply could not be read."));
            return false;
        }
        *next = int(following);
        *pageSize = perPage;
    }
    return true;
}

// Both fields are set before the signal, since a directly connected receiver reads them during the
// emit. Callers return right after it.
void PeltoGoogleService::finish(bool ok, const QString &text)
{
    success = ok;
    errorText = text;
    emit serviceExecuted(this);
}

// Only raises the atomic flag for the service's thread, which looks at it when it starts and at
// each reply. A request under way is not aborted; its reply is dropped on arrival.
void PeltoGoogleService::slotSvcLoggingOut()
{
    loggingOut = true;
    if (oauth)
        oauth->closeForLogout();
}

void PeltoGoogleService::slotSetSvcVisible(bool visible)
{
    if (oauth)
        oauth->setDialogVisible(visible);
}
