#pragma once

#include <QString>

class WebViewMaker;

// Qt WebEngine loads about two hundred libraries and needs a GL context
// before it starts; no window shows a web page until the user opens a
// document or a provider sign-in. So the web classes (PeltoWebPage, the
// document viewer, the sign-in dialogs) are built into a module of their own,
// loaded on first use. The module links Qt WebEngine and nothing of ours but
// the web classes: it resolves the rest of our code from the program, which
// exports its symbols, so there is one copy of every process-wide value.
//
// Thread: GUI thread only.
class WebModule
{
public:
    // The module's file name and the function it exports, returning its
    // maker (`WebViewMaker *peltoWebViewMaker()`).
    static const char *const fileName;
    static const char *const entryName;

    // The maker: one installed, else the module's, loaded on the first call
    // (beside the program, or in the install's library folder). Null, with a
    // warning, when the module cannot be loaded.
    static WebViewMaker *maker();
    // For programs that link the web classes themselves (tests): their own
    // maker, used from now on. Not taken over.
    static void install(WebViewMaker *maker);
    // Loads the module from `path` rather than from the program's places.
    static void setModulePath(const QString &path);

private:
    // What Qt WebEngine needs before it loads: the GL context shared with
    // its views, which the application did not make at its start.
    static void prepareEngine();
    static WebViewMaker *load();
};
