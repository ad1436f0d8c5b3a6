// The proxy set-up end to end: the page stores a proxy with credentials, the
// set-up makes it the application proxy, and a request to the loopback
// messaging server travels through a CONNECT proxy started here.

#include "TestConnectProxy.h"

#include "mainwindow/PeltoProtectedData.h"
#include "mainwindow/PeltoProxySettings.h"
#include "mainwindow/PeltoSettings.h"
#include "testlib/PeltoTestServerProcess.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Known only to the test proxy: a request that arrives proves it went through.
const QString ServerName = QStringLiteral("pelto-server.proxy.test");
}

// Each test starts its own proxy, stores its port and a password through the page, applies the
// stored settings and then sends one request. The proxy must be listening before the settings are
// stored, because its port is part of them. The messaging server is started once and shared by the
// tests.
class tst_ProxyThrough : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Created only after the temporary directory is known to be valid, and released before that
    // directory goes, since its path lies inside it.
    std::unique_ptr<PeltoTestServerProcess> server;

    // A status of 0 means that no HTTP status was received, so the error field has to tell why.
    struct Answer {
        int status = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
    };

    // A new manager for each call keeps connections and remembered credentials of an earlier
    // request out of this one.
    Answer get(const QUrl &url)
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Replaces the whole list of authorities, so only a certificate that leads back to the
        // test server's own authority is accepted.
        tls.setCaCertificates(QSslCertificate::fromPath(server->caFile()));
        request.setSslConfiguration(tls);
        // The tunnel ends at the loopback server, whose certificate names localhost.
        request.setPeerVerifyName(QStringLiteral("localhost"));
        // Shorter than the 25 s wait below, so a stalled transfer normally ends with the reply's
        // own error before the wait gives up.
        request.setTransferTimeout(20000);
        // Declared after the manager and therefore destroyed before it; the manager is the reply's
        // parent and would otherwise delete it a second time.
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!finished.wait(25000))
            return {0, QNetworkReply::TimeoutError};
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error()};
    }

    // A failing QVERIFY returns from this helper only: the test is marked as failed, but its
    // caller goes on.
    void storeProxy(quint16 port, const QString &password)
    {
        PeltoSettings settings;
        PeltoProtectedData protector(PeltoProtectedData::defaultKeyFile());
        PeltoProxySettings proxy(settings, protector);
        PeltoProxyPage page{true, QStringLiteral("127.0.0.1"), QString::number(port), true,
                            QStringLiteral("alice"), password};
        QVERIFY(proxy.store(page) == PeltoProxySettings::StoreResult::Stored);
    }

    // Works with new settings and protector objects, so the proxy comes from what was stored and
    // not from the objects that storeProxy used.
    void applyStoredProxy()
    {
        PeltoSettings settings;
        PeltoProtectedData protector(PeltoProtectedData::defaultKeyFile());
        PeltoProxySettings(settings, protector).apply(QUrl(QStringLiteral("http://www.example.org/")));
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("PeltoTest"));
        QVERIFY(dir.isValid());
        server = std::make_unique<PeltoTestServerProcess>(dir.filePath(QStringLiteral("server")));
        QVERIFY(server->start());
    }

    void cleanupTestCase()
    {
        // The application proxy is global to the process and still names the port of a test proxy
        // that no longer exists.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        server.reset();
    }

    void requestReachesTheServerThroughTheProxy()
    {
        // A password that shows encoding mistakes: "ä" is one byte in Latin-1 but two in UTF-8,
        // and a colon also separates user and password in Basic credentials.
        TestConnectProxy proxy("alice", QStringLiteral("pä ss:word").toLatin1());
        QVERIFY(proxy.listen());
        proxy.addHost(ServerName, QHostAddress::LocalHost);
        storeProxy(proxy.port(), QStringLiteral("pä ss:word"));
        applyStoredProxy();

        const QString target = ServerName + QLatin1Char(':') + QString::number(server->port());
        const Answer answer = get(QUrl(QStringLiteral("https://%1/service/110/src/doLogin.php").arg(target)));
        // Whatever the login page answers is fine; a status above 0 is enough to show that a
        // response came back.
        QVERIFY2(answer.status > 0, qPrintable(QStringLiteral("error %1").arg(answer.error)));
        // Exactly one tunnel, asked for by host name and port, so the name reached the proxy
        // unresolved.
        QCOMPARE(proxy.tunnels, QStringList{target});
    }

    void wrongStoredPasswordIsRefusedByTheProxy()
    {
        TestConnectProxy proxy("alice", "right");
        QVERIFY(proxy.listen());
        proxy.addHost(ServerName, QHostAddress::LocalHost);
        storeProxy(proxy.port(), QStringLiteral("wrong"));
        applyStoredProxy();

        const QString target = ServerName + QLatin1Char(':') + QString::number(server->port());
        const Answer answer = get(QUrl(QStringLiteral("https://%1/service/110/src/doLogin.php").arg(target)));
        QCOMPARE(answer.error, QNetworkReply::ProxyAuthenticationRequiredError);
        QVERIFY(proxy.tunnels.isEmpty());
        // Looks for the target among the refusals instead of comparing the whole list, so a
        // repeated attempt doesn't fail the test.
        QVERIFY(proxy.refused.contains(target));
    }
};

QTEST_GUILESS_MAIN(tst_ProxyThrough)
#include "tst_proxythrough.moc"
