#include "TestCorePluginLast.h"

// Each plugin's meta-object goes in its own translation unit: plugin metadata
// is one symbol per unit.
#include "moc_TestCorePluginLast.cpp"
