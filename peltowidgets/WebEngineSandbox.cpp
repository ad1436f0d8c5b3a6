/*
 * On its first call, and for effective user 0 alone, sets the variable unless the environment
 * already holds it, whatever its value.
 */
#include "peltowidgets/WebEngineSandbox.h"

#include <QtGlobal>

#include <unistd.h>

const char *const WebEngineSandbox::disableVariable = "QTWEBENGINE_DISABLE_SANDBOX";

void WebEngineSandbox::prepare()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    if (::geteuid() != 0 || qEnvironmentVariableIsSet(disableVariable))
        return;
    qputenv(disableVariable, "1");
    qWarning("Running as root: the sandbox of the web views is turned off.");
}
