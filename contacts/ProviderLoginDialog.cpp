/*
 * Hosts a provider's sign-in page in an embedded web view and tells its owner how the sign-in
 * ended. Subclasses judge a finished load in pageLoaded() and hand over what they find through
 * codeTaken() or tokenTaken(), which mark the dialog done and accept it. Escape and closing the
 * window run through closeEvent() to slotOnCloseDialog(), which emits sigUserDismissed once. The
 * flags done and dismissed keep these endings apart. shutDownWebView() may run before destruction,
 * after which view and page are null.
 */
#include "contacts/ProviderLoginDialog.h"

#include "app/PeltoConfig.h"
#include "contacts/LoginDialogEscKeyFilter.h"
#include "contacts/LoginWebPage.h"
#include "peltowidgets/peltoMessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QWebEngineView>

namespace {

// Without a configured host the result is an empty QUrl, which openInBrowser() ignores because it
// has no scheme.
QUrl siteUrl(const QString &path)
{
    const QString host = PeltoConfig::instance().webHost();
    if (host.isEmpty())
        return QUrl();
    return QUrl(QStringLiteral("https://") + host + path);
}

} // namespace

ProviderLoginDialog::ProviderLoginDialog(QWidget *parent, const QString &name, const QString &title)
    : SignInDialog(parent)
    , lastNetworkErrorText(QStringLiteral("No Error"))
{
    if (objectName().isEmpty())
        setObjectName(name);
    resize(548, 600);
    setWindowTitle(title);
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    view = new QWebEngineView(this);
    view->setObjectName(QStringLiteral("webView"));
    // The view is the page's parent, so deleting the view later takes the page with it.
    page = new LoginWebPage(view);
    view->setPage(page);
    gridLayout->addWidget(view, 0, 0, 1, 1);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowStaysOnTopHint);

    escFilter = new LoginDialogEscKeyFilter(this);
    escFilter->watch(view);

    connect(view, &QWebEngineView::titleChanged, this, &ProviderLoginDialog::slotTitleChanged);
    connect(page, &LoginWebPage::linkClicked, this, &ProviderLoginDialog::slotLinkClicked);
    connect(view, &QWebEngineView::urlChanged, this, &ProviderLoginDialog::slotUrlChanged);
    connect(view, &QWebEngineView::loadStarted, this, &ProviderLoginDialog::slotLoadStarted);
    connect(view, &QWebEngineView::loadFinished, this, &ProviderLoginDialog::slotLoadFinished);
    connect(this, &ProviderLoginDialog::sigDialogIsClosing, this, &ProviderLoginDialog::slotOnCloseDialog);
}

ProviderLoginDialog::~ProviderLoginDialog()
{
    shutDownWebView();
    restoreCursor();
}

QUrl ProviderLoginDialog::termsUrl()
{
    return siteUrl(QStringLiteral("/terms"));
}

QUrl ProviderLoginDialog::privacyUrl()
{
    return siteUrl(QStringLiteral("/privacy-policy"));
}

void ProviderLoginDialog::setLoginUrl(const QString &url)
{
    if (view)
        view->load(QUrl(url));
}

void ProviderLoginDialog::shutDownWebView()
{
    lastNetworkError = 0;
    lastNetworkErrorText = QStringLiteral("No Error");
    if (!view)
        return;
    // The signals go first, so that stop() cannot report a failed load to a dialog that is
    // shutting down. Deletion is deferred because a call may come from inside one of the view's
    // own signals.
    view->disconnect(this);
    page->disconnect(this);
    view->stop();
    view->deleteLater();
    view = nullptr;
    page = nullptr;
    if (gridLayout)
        gridLayout->deleteLater();
    gridLayout = nullptr;
    restoreCursor();
}

void ProviderLoginDialog::codeTaken(const QString &value)
{
    // The flag and the value are set before the signal: the listener reads the code during the
    // emit, and a close that follows must not count as a dismissal.
    done = true;
    code = value;
    emit sigCodeObtained();
    accept();
}

void ProviderLoginDialog::tokenTaken(const QString &value)
{
    done = true;
    token = value;
    emit sigAccessTokenObtained();
    accept();
}

void ProviderLoginDialog::slotTitleChanged(const QString &)
{
}

void ProviderLoginDialog::slotLinkClicked(const QUrl &url)
{
    openInBrowser(url);
}

void ProviderLoginDialog::openInBrowser(const QUrl &url)
{
    // A provider page decides what is clicked; only web addresses leave it.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return;
    QDesktopServices::openUrl(url);
}

void ProviderLoginDialog::slotUrlChanged(const QUrl &)
{
}

void ProviderLoginDialog::slotStatusBarMessage(const QString &)
{
}

void ProviderLoginDialog::slotLoadProgress(int)
{
}

void ProviderLoginDialog::slotLoadStarted()
{
    // Override cursors stack, and a load can start again before one finishes. The flag allows one
    // push and one pop: two starts and one finish leave the ordinary cursor.
    if (!cursorSet) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorSet = true;
    }
}

void ProviderLoginDialog::slotLoadFinished(bool ok)
{
    // Comes before the early return, or a load that ends after the code was taken would leave the
    // busy cursor on.
    restoreCursor();
    if (!page || done)
        return;
    // A navigation we refused (a link for the browser) is no failure.
    const bool failed = !ok && !page->takeRefusedNavigation();
    if (failed) {
        lastNetworkError = -1;
        // The host is kept as the error text because showLoadFailure() names it in its box.
        lastNetworkErrorText = page->requestedUrl().host();
    }
    pageLoaded(failed);
}

bool ProviderLoginDialog::askLoadFailure(QWidget *parent, const char *context, const QString &host)
{
    // The box speaks for `parent` and must stand above it: a box under a
    // window that stays on top would block that window unseen.
    auto *box = new peltoMessageBox(parent, 0, 420);
    if (parent && parent->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setText(QCoreApplication::translate(context, "Network Connectivity Error %1: Please check your Internet access")
                     .arg(host),
                 Qt::PlainText);
    box->addButton(QCoreApplication::translate(context, "&Dismiss"), 1);
    return box->exec() == 1;
}

bool ProviderLoginDialog::showLoadFailure()
{
    if (!askLoadFailure(this, metaObject()->className(), lastNetworkErrorText))
        return false;
    close();
    return true;
}

void ProviderLoginDialog::slotOnCloseDialog()
{
    // Every way of closing announces itself; the owner hears one dismissal.
    if (dismissed || done)
        return;
    dismissed = true;
    emit sigUserDismissed();
}

void ProviderLoginDialog::closeEvent(QCloseEvent *event)
{
    emit sigDialogIsClosing();
    // QDialog's own closeEvent() is not called: it would run reject(), which here calls close()
    // again.
    event->accept();
}

void ProviderLoginDialog::reject()
{
    // QDialog's reject() would only hide the dialog, without a close event, and the owner would
    // hear no dismissal.
    close();
}

void ProviderLoginDialog::restoreCursor()
{
    if (!cursorSet)
        return;
    cursorSet = false;
    QApplication::restoreOverrideCursor();
}
