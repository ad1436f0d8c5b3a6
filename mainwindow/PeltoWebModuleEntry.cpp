// The entry of the web module (libpelto-web.so), which WebModule loads on
// first use: the one function the program resolves in it.

#include "mainwindow/PeltoWebViews.h"
#include "peltowidgets/WebEngineSandbox.h"

extern "C" Q_DECL_EXPORT WebViewMaker *peltoWebViewMaker()
{
    // Before the web engine starts: the first profile or page it makes.
    WebEngineSandbox::prepare();
    static PeltoWebViews maker;
    return &maker;
}
