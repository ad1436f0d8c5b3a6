#include "peltowidgets/WebModule.h"

#include "peltowidgets/WebViewMaker.h"

#include "app/ModuleLoader.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt GUI's setter of the context every GL context of the application shares
// with; exported, though not in Qt's public headers. QApplication makes this
// context at its construction only under Qt::AA_ShareOpenGLContexts, which
// would cost every start a GL context; Qt WebEngine does the same when it is
// linked. Loaded later, the engine expects to find one.
void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

WebViewMaker *current = nullptr;
QString modulePath;
QOpenGLContext *shareContext = nullptr;

void deleteShareContext()
{
    delete shareContext;
    shareContext = nullptr;
}

} // namespace

const char *const WebModule::fileName = "libpelto-web.so";
const char *const WebModule::entryName = "peltoWebViewMaker";

WebViewMaker *WebModule::maker()
{
    if (!current)
        current = load();
    return current;
}

void WebModule::install(WebViewMaker *maker)
{
    current = maker;
}

void WebModule::setModulePath(const QString &path)
{
    modulePath = path;
}

void WebModule::prepareEngine()
{
    if (QOpenGLContext::globalShareContext())
        return;
    // As Qt WebEngine makes it when it starts with the application.
    shareContext = new QOpenGLContext;
    shareContext->setFormat(QSurfaceFormat::defaultFormat());
    shareContext->create();
    qAddPostRoutine(deleteShareContext);
    qt_gl_set_global_share_context(shareContext);
}

WebViewMaker *WebModule::load()
{
    const QStringList paths = ModuleLoader::candidatePaths(fileName, QStringLiteral(PELTO_WEB_MODULE_INSTALL_DIR),
                                                           modulePath);
    using Entry = WebViewMaker *(*)();
    const auto entry = reinterpret_cast<Entry>(
        ModuleLoader::resolveEntry(paths, entryName, "The web views cannot be shown", &WebModule::prepareEngine));
    return entry ? entry() : nullptr;
}
