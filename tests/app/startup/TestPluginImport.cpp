// Links the test core plugin into a build of the program.
#include <QtPlugin>

Q_IMPORT_PLUGIN(TestCorePluginLast)
