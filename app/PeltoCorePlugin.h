#ifndef PELTOCOREPLUGIN_H
#define PELTOCOREPLUGIN_H

#include <QString>
#include <QtPlugin>

// What an optional static plugin linked into a build answers to rename the
// application and hook its start and end. No implementation ships with us.
class PeltoCorePlugin
{
public:
    virtual ~PeltoCorePlugin() = default;

    // Called once at start-up, before the names below are read.
    virtual void initialize() = 0;
    // Called once after the event loop has ended.
    virtual void shutdown() = 0;

    QString applicationName;
    QString organizationName;
};

#define PeltoCorePlugin_iid "pelto.subsystem.PeltoCorePlugin/1.0"
Q_DECLARE_INTERFACE(PeltoCorePlugin, PeltoCorePlugin_iid)

#endif
