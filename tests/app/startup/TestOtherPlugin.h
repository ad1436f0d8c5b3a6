#ifndef TESTOTHERPLUGIN_H
#define TESTOTHERPLUGIN_H

#include <QObject>

// A static plugin that is not a core plugin.
class TestOtherPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "pelto.test.OtherPlugin/1.0")
};

#endif
