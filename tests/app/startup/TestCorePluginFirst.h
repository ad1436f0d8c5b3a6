#ifndef TESTCOREPLUGINFIRST_H
#define TESTCOREPLUGINFIRST_H

#include "app/PeltoCorePlugin.h"

#include <QObject>

// A core plugin linked in before another one; start-up must ignore it.
class TestCorePluginFirst : public QObject, public PeltoCorePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PeltoCorePlugin_iid)
    Q_INTERFACES(PeltoCorePlugin)
public:
    void initialize() override
    {
        applicationName = QStringLiteral("Ignored");
        organizationName = QStringLiteral("Ignored Org");
    }
    void shutdown() override {}
};

#endif
