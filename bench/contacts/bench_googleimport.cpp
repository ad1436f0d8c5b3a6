// Google import figures, offscreen, against the stand-in provider on
// loopback (HTTPS, CA made at start): 3,000 contacts in 120 pages of 25,
// from switching the import on (stored refresh token, so no dialog) until
// the friends list shows them. Prints the seconds and the peak resident
// memory of the process.
// Usage: QT_QPA_PLATFORM=offscreen bench_googleimport

#include "contacts/PeltoImportedContacts.h"
#include "contacts/OAuth2.h"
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
#include <QListWidget>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/resource.h>

namespace {

// The import's view for this measurement: contacts go into a real list widget through the
// delegate, so drawing the rows counts in the time. The calls for the friend finder and the other
// providers do nothing, and the wait in main watches shown and error.
class ListView : public PeltoContactImportView
{
public:
    ListView() : delegate(new UserDelegate(&list)) { list.resize(360, 600); }
    void setContacts(const QList<Contact *> &contacts) override
    {
        delegate->setContacts(contacts);
        // Lays the rows out now instead of leaving it to a later event. shown is set after this,
        // so the wait cannot end before the layout is done.
        list.doItemsLayout();
        shown = contacts.size();
    }
    void clearContacts() override { delegate->removeContactRows(); }
    void showFriendFinder() override {}
    void loadFriendFinderSettings() override {}
    void setGoogleContactsReady(bool) override {}
    void setYahooContactsReady(bool) override {}
    void setOutlookContactsReady(bool) override {}
    void showError(const QString &text) override { error = text; }
    QListWidget list;
    UserDelegate *delegate;
    int shown = 0;
    QString error;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ListMember::clockSeconds = [] { return qint64(1710072000); };
    QTemporaryDir dir;
    if (!OAuthStandIn::makeCertificates(dir.path())) {
        std::fprintf(stderr, "openssl could not make the stand-in's certificates\n");
        return 1;
    }
    // Trust the stand-in's CA beside the system's for this process.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(dir.filePath(QStringLiteral("ca.pem"))));
    // Connections take the default configuration when they are made, so this must come before the
    // first request.
    QSslConfiguration::setDefaultConfiguration(ssl);
    OAuthStandIn standIn(dir.path());
    if (!standIn.start())
        return 1;
    standIn.entries = OAuthStandIn::numbered(3000);
    TestServiceManager::start();

    int status = 0;
    const quint32 session = CoreTestSession::openLocal(QStringLiteral("benchuser"), QStringLiteral("bench password"),
                                                       coreRandomKeyText(), PeltoUtil::userSidString(), &status);
    // The refresh token below is sealed under the active session, so the handle has to be set
    // first.
    setActiveSessionHandle(session);
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    {
        OAuth2 client(nullptr, true);
        client.setSettings(&settings);
        if (!client.storeEncryptedSetting(QStringLiteral("refresh_token"), QStringLiteral("bench-refresh"))) {
            std::fprintf(stderr, "no core session to seal the token\n");
            return 1;
        }
    }
    PeltoGoogleProvider google = PeltoGoogleProvider::forBases(standIn.base(), standIn.base());
    google.clientId = QStringLiteral("bench-client");
    google.clientSecret = QStringLiteral("bench-secret");

    ListView view;
    view.list.show();
    // Declared after settings and view, so it is destroyed before the objects it points to.
    PeltoContactImport control(&settings, nullptr, &view, google);
    control.setSessionCheck([] { return true; });
    QElapsedTimer timer;
    timer.start();
    control.setGoogleContacts(true);
    // Runs the event loop while waiting, for at most 60 seconds. An error also ends the wait with
    // true, hence the second look at the count below.
    const bool done = QTest::qWaitFor([&] { return view.shown == 3000 || !view.error.isEmpty(); }, 60000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    if (!done || view.shown != 3000) {
        std::fprintf(stderr, "import did not finish: %s\n", qPrintable(view.error));
        return 1;
    }
    std::printf("google    3000 contacts in %d pages to the friends list: %.2f s (aim < 3)\n",
                int(standIn.requestsTo(QStringLiteral("/m8/feeds/contacts/default/full")).size()), seconds);
    std::printf("peak      resident memory of the process: %.1f MB\n", usage.ru_maxrss / 1024.0);
    // The import logs out while the session handle is still set; the handle is cleared only
    // afterwards.
    control.logout();
    setActiveSessionHandle(0);
    stopServiceReaper();
    return 0;
}
