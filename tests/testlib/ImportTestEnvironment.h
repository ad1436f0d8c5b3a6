#ifndef IMPORTTESTENVIRONMENT_H
#define IMPORTTESTENVIRONMENT_H

// What every contact-import suite sets up first: the stand-in provider's
// certificates in the folder of the CA file that the deployment configuration
// names (so our network layer trusts it), the same CA trusted by Qt WebEngine,
// the stand-in started, and links meant for the system browser caught.
// GUI thread only; one per test process.

#include "testlib/OAuthStandIn.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>

class ImportLinkCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class ImportTestEnvironment
{
public:
    // False (with a warning) when a step fails.
    bool setUp(const QString &caFile);
    void tearDown();

    std::unique_ptr<OAuthStandIn> standIn;
    ImportLinkCatcher links;
};

#endif
