// Contact import figures of the three providers, offscreen, against the
// stand-in provider on loopback (HTTPS, CA made at start): 3,000 contacts from
// Google in 120 pages of 25 and from Yahoo and Outlook in one reply each, from
// switching the import on (stored refresh token, so no dialog) until the
// friends list shows them. Prints the seconds of each and the peak resident
// memory of the process.
// Usage: QT_QPA_PLATFORM=offscreen bench_providerimport

#include "contacts/PeltoImportedContacts.h"
#include "contacts/YahooOAuth2.h"
#include "mainwindow/PeltoContactImport.h"
#include "peltowidgets/ListMember.h"
#include "peltowidgets/UserDelegate.h"
#include "services/PeltoServiceGlobals.h"
#include "testlib/CoreTestSession.h"
#include "testlib/OAuthStandIn.h"
#include "testlib/TestServiceManager.h"

#include "app/PeltoUtil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

// The import controller writes into this view and measure() reads it back. Contacts go through a
// real UserDelegate into a QListWidget, so building and laying out the rows counts towards the
// time. Two fields carry the outcome: shown ends a wait with success, error ends it early. The
// overrides with empty bodies take no part in the timing.
class ListView : public PeltoContactImportView
{
public:
    ListView() : delegate(new UserDelegate(&list)) { list.resize(360, 600); }
    void setContacts(const QList<Contact *> &contacts) override
    {
        delegate->setContacts(contacts);
        // Qt normally puts the layout off until the event loop gets to it. Forcing it here puts
        // that work inside the measured time.
        list.doItemsLayout();
        // Set last, so that a matching count means the rows are both filled in and laid out.
        shown = contacts.size();
    }
    void clearContacts() override
    {
        delegate->removeContactRows();
        // All three imports wait for the same count, so a left-over 3,000 would end the next wait
        // at once with a time near zero.
        shown = 0;
    }
    void showFriendFinder() override {}
    void loadFriendFinderSettings() override {}
    void setGoogleContactsReady(bool) override {}
    void setYahooContactsReady(bool) override {}
    void setOutlookContactsReady(bool) override {}
    // The text stays set, so after one failed import the waits that follow end at once too. Main
    // then prints no figures at all.
    void showError(const QString &text) override { error = text; }
    QListWidget list;
    UserDelegate *delegate;
    int shown = 0;
    QString error;
};

QByteArray yahooReply(int count)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i) {
        const QJsonObject name{{QStringLiteral("givenName"), QStringLiteral("Contact")},
                               {QStringLiteral("familyName"), QString::number(i)}};
        list.append(QJsonObject{
            {QStringLiteral("fields"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("name")}, {QStringLiteral("value"), name}},
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("email")},
                                    {QStringLiteral("value"), QStringLiteral("c%1@mail.example").arg(i)}}}}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("contacts"), QJsonObject{{QStringLiteral("contact"), list}}}})
        .toJson(QJsonDocument::Compact);
}

// The same people as in yahooReply, in a flatter form: a data array whose entries hold the full
// name and the address under emails, personal.
QByteArray outlookReply(int count)
{
    QJsonArray data;
    for (int i = 1; i <= count; ++i)
        data.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Contact %1").arg(i)},
                                {QStringLiteral("emails"),
                                 QJsonObject{{QStringLiteral("personal"), QStringLiteral("c%1@mail.example").arg(i)}}}});
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact);
}

// Seconds from the switch until the list shows `count` rows; < 0 on failure.
double measure(ListView &view, int count, const std::function<void()> &switchOn)
{
    QElapsedTimer timer;
    // Started before the switch, so that whatever the switch does before it returns is counted as
    // well.
    timer.start();
    switchOn();
    // Waiting this way keeps the event loop running, which the import needs to receive its replies
    // in this thread. It gives up after 60 seconds.
    const bool done = QTest::qWaitFor([&] { return view.shown == count || !view.error.isEmpty(); }, 60000);
    // Covers both bad endings: the time ran out, or an error ended the wait with the wrong number
    // of rows. A time is never negative, so -1 cannot be mistaken for a result.
    if (!done || view.shown != count) {
        std::fprintf(stderr, "import did not finish: %s\n", qPrintable(view.error));
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A fixed time for ListMember, so that the rows do not depend on the day of the run.
    ListMember::clockSeconds = [] { return qint64(1710072000); };
    QTemporaryDir dir;
    if (!OAuthStandIn::makeCertificates(dir.path())) {
        std::fprintf(stderr, "openssl could not make the stand-in's certificates\n");
        return 1;
    }
    // Trust the stand-in's CA beside the system's for this process.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(dir.filePath(QStringLiteral("ca.pem"))));
    // New connections start from the default configuration, so it must be in place before the
    // first import opens one.
    QSslConfiguration::setDefaultConfiguration(ssl);
    OAuthStandIn standIn(dir.path());
    if (!standIn.start())
        return 1;
    const int count = 3000;
    // All replies are prepared before any timer starts, so that building them is not part of a
    // figure.
    standIn.entries = OAuthStandIn::numbered(count);
    standIn.yahooContacts = yahooReply(count);
    standIn.outlookContacts = outlookReply(count);
    TestServiceManager::start();

    int status = 0;
    const quint32 session = CoreTestSession::openLocal(QStringLiteral("benchuser"), QStringLiteral("bench password"),
                                                       coreRandomKeyText(), PeltoUtil::userSidString(), &status);
    // Has to come before the tokens are stored below, because storing them seals them with the
    // core session.
    setActiveSessionHandle(session);
    // Settings live in the temporary directory, so the run neither reads nor changes those of the
    // user.
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    PeltoImportProvider yahoo = PeltoImportProvider::yahooForBases(standIn.base(), standIn.base());
    PeltoImportProvider outlook = PeltoImportProvider::outlookForBases(standIn.base(), standIn.base());
    PeltoGoogleProvider google = PeltoGoogleProvider::forBases(standIn.base(), standIn.base());
    google.clientId = QStringLiteral("bench-client");
    google.clientSecret = QStringLiteral("bench-secret");
    for (PeltoImportProvider *provider : {&yahoo, &outlook}) {
        provider->clientId = standIn.clientId;
        provider->clientSecret = standIn.clientSecret;
    }
    {
        // One object stores the refresh tokens for all three providers, each under its own key in
        // the same settings. The block ends its life before the import controller starts to use
        // these settings.
        YahooOAuth2 sealer(nullptr, true, yahoo);
        sealer.setSettings(&settings);
        if (!sealer.storeEncryptedSetting(QStringLiteral("refresh_token"), QStringLiteral("bench-refresh"))
            || !sealer.storeEncryptedSetting(QStringLiteral("yahoo_refresh_token"), QStringLiteral("bench-refresh"))
            || !sealer.storeEncryptedSetting(QStringLiteral("outlook_refresh_token"), QStringLiteral("bench-refresh"))) {
            std::fprintf(stderr, "no core session to seal the token\n");
            return 1;
        }
    }

    ListView view;
    view.list.show();
    // Declared after the view it points to, so it is destroyed before the view.
    PeltoContactImport control(&settings, nullptr, &view, google, yahoo, outlook);
    control.setSessionCheck([] { return true; });
    const double googleSeconds = measure(view, count, [&] { control.setGoogleContacts(true); });
    const int googlePages = standIn.requestsTo(QStringLiteral("/m8/feeds/contacts/default/full")).size();
    // Switched off before the next provider is timed, so that the imports do not overlap.
    control.setGoogleContacts(false);
    const double yahooSeconds = measure(view, count, [&] { control.setYahooContacts(true); });
    control.setYahooContacts(false);
    const double outlookSeconds = measure(view, count, [&] { control.setOutlookContacts(true); });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Checked only after all three have run, so that each failure gets its own message on stderr
    // first.
    if (googleSeconds < 0 || yahooSeconds < 0 || outlookSeconds < 0)
        return 1;
    std::printf("google    3000 contacts in %d pages to the friends list: %.2f s (aim < 3)\n", googlePages,
                googleSeconds);
    std::printf("yahoo     3000 contacts in one reply to the friends list: %.2f s (aim < 2)\n", yahooSeconds);
    std::printf("outlook   3000 contacts in one reply to the friends list: %.2f s (aim < 2)\n", outlookSeconds);
    // Linux gives ru_maxrss in KiB, so 204800 is printed as 200.0.
    std::printf("peak      resident memory of the process: %.1f MB\n", usage.ru_maxrss / 1024.0);
    control.logout();
    setActiveSessionHandle(0);
    stopServiceReaper();
    return 0;
}
