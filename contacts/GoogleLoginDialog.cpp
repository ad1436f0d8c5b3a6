#include "contacts/GoogleLoginDialog.h"

#include "contacts/LoginDialogEscKeyFilter.h"
#include "contacts/LoginWebPage.h"
#include "contacts/ProviderLoginDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QWebEngineView>

namespace {

// The value of `key` among "k=v" pieces joined by "&"; the value ends at a
// further "=". Redirect addresses carry it percent-encoded.
QString pieceValue(const QString &pieces, const QString &key, bool *found)
{
    for (const QString &piece : pieces.split(QLatin1Char('&'))) {
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() >= 2 && parts.at(0) == key) {
            *found = true;
            return QUrl::fromPercentEncoding(parts.at(1).toUtf8());
        }
    }
    *found = false;
    return QString();
}

} // namespace

GoogleLoginDialog::GoogleLoginDialog(QWidget *parent)
    : LoginDialog(parent)
    , lastNetworkErrorText(QStringLiteral("No Error"))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("GoogleLoginDialog"));
    resize(548, 600);
    setWindowTitle(QCoreApplication::translate("GoogleLoginDialog", "Google Contacts Authentication"));
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    view = new QWebEngineView(this);
    view->setObjectName(QStringLiteral("webView"));
    page = new LoginWebPage(view);
    view->setPage(page);
    gridLayout->addWidget(view, 0, 0, 1, 1);

    escFilter = new LoginDialogEscKeyFilter(this);
    escFilter->watch(view);

    connect(view, &QWebEngineView::urlChanged, this, &GoogleLoginDialog::slotUrlChanged);
    connect(view, &QWebEngineView::titleChanged, this, &GoogleLoginDialog::slotTitleChanged);
    connect(page, &LoginWebPage::linkClicked, this, &GoogleLoginDialog::slotLinkClicked);
    connect(view, &QWebEngineView::loadStarted, this, &GoogleLoginDialog::slotLoadStarted);
    connect(view, &QWebEngineView::loadFinished, this, &GoogleLoginDialog::slotLoadFinished);
    connect(this, &GoogleLoginDialog::sigDialogIsClosing, this, &GoogleLoginDialog::slotOnCloseDialog);
}

GoogleLoginDialog::~GoogleLoginDialog()
{
    restoreCursor();
    shutDownWebView();
}

QUrl GoogleLoginDialog::termsUrl()
{
    return ProviderLoginDialog::termsUrl();
}

QUrl GoogleLoginDialog::privacyUrl()
{
    return ProviderLoginDialog::privacyUrl();
}

void GoogleLoginDialog::setLoginUrl(const QString &url)
{
    if (view)
        view->load(QUrl(url));
}

void GoogleLoginDialog::shutDownWebView()
{
    lastNetworkError = 0;
    lastNetworkErrorText = QStringLiteral("No Error");
    if (!view)
        return;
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

void GoogleLoginDialog::captured(bool isToken, const QString &value)
{
    done = true;
    if (isToken) {
        token = value;
        emit sigAccessTokenObtained();
    } else {
        code = value;
        emit sigCodeObtained();
    }
    accept();
}

void GoogleLoginDialog::slotTitleChanged(const QString &title)
{
    if (done || !title.contains(QLatin1String("code=")))
        return;
    captured(false, title.split(QLatin1Char('=')).value(1));
}

void GoogleLoginDialog::slotUrlChanged(const QUrl &url)
{
    if (done)
        return;
    const QString text = url.toString(QUrl::FullyEncoded);
    bool found = false;
    if (text.contains(QLatin1String("access_token"))) {
        if (!text.contains(QLatin1Char('#')))
            return;
        const QString value = pieceValue(text.section(QLatin1Char('#'), 1, 1), QStringLiteral("access_token"), &found);
        if (found)
            captured(true, value);
    } else if (text.contains(QLatin1String("code="))) {
        if (!text.contains(QLatin1Char('?')))
            return;
        const QString value = pieceValue(text.section(QLatin1Char('?'), 1, 1), QStringLiteral("code"), &found);
        if (found)
            captured(false, value);
    }
}

void GoogleLoginDialog::slotLinkClicked(const QUrl &url)
{
    QUrl target = url;
    const QString clicked = url.toString();
    const QUrl terms = termsUrl();
    const QUrl privacy = privacyUrl();
    if (!terms.isEmpty() && clicked.contains(terms.toString()))
        target = terms;
    else if (!privacy.isEmpty() && clicked.contains(privacy.toString()))
        target = privacy;
    ProviderLoginDialog::openInBrowser(target);
}

void GoogleLoginDialog::slotLoadStarted()
{
    if (!cursorSet) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursorSet = true;
    }
}

void GoogleLoginDialog::slotLoadFinished(bool ok)
{
    restoreCursor();
    if (ok || !page || page->takeRefusedNavigation() || done)
        return;
    lastNetworkError = -1;
    lastNetworkErrorText = page->requestedUrl().host();
    showLoadFailure();
}

void GoogleLoginDialog::showLoadFailure()
{
    if (ProviderLoginDialog::askLoadFailure(parentWidget(), staticMetaObject.className(), lastNetworkErrorText)) {
        emit sigDialogIsClosing();
        close();
    }
}

void GoogleLoginDialog::slotOnCloseDialog()
{
    // Every way of closing announces itself; the owner hears one dismissal.
    if (dismissed || done)
        return;
    dismissed = true;
    emit sigUserDismissedDialog();
}

void GoogleLoginDialog::closeEvent(QCloseEvent *event)
{
    emit sigDialogIsClosing();
    event->accept();
}

void GoogleLoginDialog::reject()
{
    close();
}

void GoogleLoginDialog::restoreCursor()
{
    if (!cursorSet)
        return;
    cursorSet = false;
    QApplication::restoreOverrideCursor();
}
