#ifndef TESTCOREPLUGINLAST_H
#define TESTCOREPLUGINLAST_H

#include "app/PeltoCorePlugin.h"

#include <QObject>

// The core plugin that start-up takes: it renames the application once
// initialised.
class TestCorePluginLast : public QObject, public PeltoCorePlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID PeltoCorePlugin_iid)
    Q_INTERFACES(PeltoCorePlugin)
public:
    void initialize() override
    {
        applicationName = QStringLiteral("Kettu");
        organizationName = QStringLiteral("Kettu Oy");
    }
    void shutdown() override {}
};

#endif
