#include "peltowidgets/WebModule.h"

#include "peltowidgets/WebViewMaker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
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

QStringList candidatePaths()
{
    if (!modulePath.isEmpty())
        return {modulePath};
    const QDir programDir(QCoreApplication::applicationDirPath());
    return {programDir.filePath(QLatin1String(WebModule::fileName)),
            QDir::cleanPath(programDir.filePath(QStringLiteral(PELTO_WEB_MODULE_INSTALL_DIR "/")
                                                + QLatin1String(WebModule::fileName)))};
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
    const QStringList paths = candidatePaths();
    for (const QString &path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        prepareEngine();
        // Every symbol is resolved now: a module that does not fit the
        // program fails here, not at a later call.
        QLibrary library(path);
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        using Entry = WebViewMaker *(*)();
        const auto entry = reinterpret_cast<Entry>(library.resolve(entryName));
        if (!entry) {
            qWarning("The web views cannot be shown: %s", qPrintable(library.errorString()));
            return nullptr;
        }
        // The library stays loaded for the rest of the process.
        return entry();
    }
    qWarning("The web views cannot be shown: %s is missing", fileName);
    return nullptr;
}
