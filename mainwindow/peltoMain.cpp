/*
 * Builds the single main window and wires the login and session screens to the settings, tray,
 * sounds and lists. Control enters through instance(), which starts a login if the constructor
 * read a saved password; runEventLoop() then serves events and ends the session. Screen changes go
 * through showScreen(), which keeps the one current screen that hiding, restoring and error
 * messages act on. What the lists report is turned into sounds, tray notices and signals. The
 * constructor's order matters: hosts and hooks come first, then the screens, then the tray, and
 * the destructor takes the hooks down before it deletes anything.
 */
#include "mainwindow/peltoMain.h"

#include "mainwindow/PeltoMainMessageHost.h"
#include "mainwindow/PeltoMainSessionHost.h"

#include "app/PeltoConfig.h"
#include "app/PeltoGlobals.h"
#include "app/PeltoPasswordCacheFiles.h"
#include "app/PeltoUtil.h"
#include "db/PeltoConvo.h"
#include "db/PeltoDatabase.h"
#include "db/PeltoUser.h"
#include "mainwindow/PeltoDesktopNotifier.h"
#include "mainwindow/PeltoMessageNotices.h"
#include "mainwindow/PeltoSounds.h"
#include "mainwindow/PeltoTray.h"
#include "mainwindow/ScrLogin.h"
#include "mainwindow/SoundPort.h"
#include "mainwindow/TrayPort.h"
#include "forms/ui_ScrSession.h"
#include "peltowidgets/ConvoMember.h"
#include "peltowidgets/ListConnector.h"
#include "peltowidgets/MessageMember.h"
#include "peltowidgets/peltoMessageBox.h"
#include "services/PeltoNotifyviewService.h"
#include "session/ScrSession.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QScreen>
#include <QSqlRelationalTableModel>

#include <malloc.h>

// Set after the constructor has returned and cleared after the destructor has run: null while the
// window is being built, but still pointing to it while it is being destroyed.
peltoMain *peltoMain::mainWindow = nullptr;
bool peltoMain::constructing = false;

namespace {
// The static lives inside the function, so it is built on first use and a setter may run however
// early; the returned reference lets the setter assign to it.
std::function<TrayPort *()> &trayPortFactory()
{
    static std::function<TrayPort *()> factory;
    return factory;
}

std::function<SoundPort *()> &soundPortFactory()
{
    static std::function<SoundPort *()> factory;
    return factory;
}
} // namespace

peltoMain *peltoMain::instance(QObject *plugins, bool create)
{
    if (!create || mainWindow || constructing)
        return mainWindow;
    // mainWindow is still null until the constructor returns, so this flag is what stops a nested
    // create call from building a second window.
    constructing = true;
    peltoMain *window = new peltoMain(plugins);
    mainWindow = window;
    constructing = false;
    // Work the constructor leaves for after the window is known: the screens
    // and boxes reach it through instance().
    if (!window->cachedPassword.isEmpty())
        window->loginStart();
    return mainWindow;
}

void peltoMain::destroyInstance()
{
    delete mainWindow;
    mainWindow = nullptr;
}

int peltoMain::runEventLoop()
{
    // The result is kept before endProgram runs. The window is tested again afterwards because
    // destroyInstance may have been called while the loop ran.
    const int result = QApplication::exec();
    // Whatever ended the loop, the session ends as Quit ends it.
    if (mainWindow)
        mainWindow->endProgram();
    return result;
}

void peltoMain::setTrayPortFactory(std::function<TrayPort *()> factory)
{
    trayPortFactory() = std::move(factory);
}

void peltoMain::setSoundPortFactory(std::function<SoundPort *()> factory)
{
    soundPortFactory() = std::move(factory);
}

peltoMain::peltoMain(QObject *plugins)
    : QMainWindow(nullptr)
    , plugins(plugins)
    , protector(PeltoProtectedData::defaultKeyFile())
    , proxy(settings, protector)
{
    // The program ends only by its own ways out (Quit, a screen's close
    // without a tray to hide it to, the termination signals), each through
    // endProgram: a box, viewer or player closing while the screens are in
    // the tray is no last window that ends it.
    quitOnLastWindowClosedBefore = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    clipboard = QApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    supportName = QStringLiteral("Pelto Desktop Support");
    supportAddress = PeltoConfig::instance().supportEmail();
    linkColour = QColor(QStringLiteral("#1382d5"));

    // Every request goes to the configured server: the endpoint texts are built
    // once, before any request can be made.
    PeltoUtil::baseUrl = serverBaseUrl;
    PeltoUtil::buildEndpointUrls();
    // Clears one bit: 0xffffff becomes 0xffff7f.
    featureFlags &= ~0x80u;

    // A saved password is kept only while auto-login is on.
    if (settings.autoLogin())
        cachedPassword = readPasswordCache();
    else
        removePasswordCache();
    lastId = settings.lastId();

    // The hosts, the message box parent and the hook are in place before the screens are built
    // below. The box gets a function rather than a pointer, so it finds the screen that is current
    // when it asks.
    PeltoListHost::setHost(this);
    messageHost = new PeltoMainMessageHost(this);
    PeltoMessageHost::setHost(messageHost);
    peltoMessageBox::setMainWindow(this, [this]() { return current; });
    // The hook looks the window up on each call instead of capturing it. While the constructor
    // runs, instance() returns null and the hook does nothing, so buildTray() sets the tray menu's
    // first state itself.
    peltoScreen::setWindowStateHook([](bool visible) {
        if (peltoMain *window = peltoMain::instance(nullptr, false))
            window->updateTrayActions(visible);
    });

    savedLoginPage = NoSavedPage;
    loginScreen = new ScrLogin(lastId, this);
    sessionScreen = new ScrSession(new PeltoMainSessionHost(this), plugins, &settings);
    // Needs both screens: the login screen supplies the fallback position and size, and the
    // session screen receives the result.
    restoreGeometry();

    QApplication::setFont(QFont(QStringLiteral("Open Sans"), 10));
    // The rows' size follows the application font, so it is set after it.
    const int textSize = settings.value(QLatin1String(PeltoSettings::Font), 0).toInt();
    MessageMember::setFontSize(textSize);
    // Written after restoreGeometry() has run, so it cannot affect the layout of this start.
    setSaveLayout(true);
    sessionScreen->setFontSizeChecked(textSize);
    setWindowTitle(tr("Pelto"));
    hide();

    chooseFirstScreen();
    buildTray();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/pelto_button")));
    setWindowTitle(tr("Pelto"));
    // A translation turns the whole program right to left by rendering the text "LTR" as "RTL";
    // without one, tr returns "LTR" and the direction stays as it is.
    if (tr("LTR") == QLatin1String("RTL"))
        QApplication::setLayoutDirection(Qt::RightToLeft);
}

peltoMain::~peltoMain()
{
    // The callbacks go first, so that screens closing during the deletions below do not call into
    // a window that is half gone.
    peltoScreen::setWindowStateHook(nullptr);
    peltoMessageBox::setMainWindow(nullptr, nullptr);
    // Another host installed in the meantime is left in place.
    if (PeltoListHost::host() == this)
        PeltoListHost::setHost(nullptr);
    delete messageHost;
    messageHost = nullptr;
    delete tableModel;
    // The notices were built on references to the sounds and the tray, so they are deleted before
    // both.
    delete notices;
    delete sounds;
    if (tray && tray->trayIcon())
        tray->trayIcon()->setVisible(false);
    delete tray;
    // The screens are top-level windows of their own, built and ended here.
    delete sessionScreen;
    sessionScreen = nullptr;
    delete loginScreen;
    // Gives back the value read before the constructor turned it off, for an application that
    // outlives this window.
    QApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosedBefore);
}

void peltoMain::chooseFirstScreen()
{
    // With a database file the login page opens, hidden when a saved password exists because
    // instance() starts that login by itself. Without the file, the first-run page is shown
    // visibly.
    if (databaseFileExists()) {
        loginScreen->showPage(ScrLogin::LoginPage);
        showScreen(loginScreen, !cachedPassword.isEmpty());
    } else {
        loginScreen->showPage(ScrLogin::FirstRunPage);
        showScreen(loginScreen, false);
    }
}

void peltoMain::buildTray()
{
    // The first call returns the stored function to test whether one is set; the second pair of
    // parentheses runs it. The port is used below without a null check, so a factory that is set
    // must return one.
    TrayPort *port = trayPortFactory() ? trayPortFactory()() : new QtTrayPort;
    tray = new PeltoTray(settings, port, new PeltoDesktopNotifier, this);
    port->setIcon(QIcon(QStringLiteral(":/images/icon_pelto_systray_windows_1x.png")));
    port->setToolTip(tr("Pelto"));
    // Connected before the icon is shown, so that no request from the user goes unheard.
    connect(tray, &PeltoTray::minimiseRequested, this, &peltoMain::trayHide);
    connect(tray, &PeltoTray::restoreRequested, this, &peltoMain::trayShow);
    connect(tray, &PeltoTray::quitRequested, this, &peltoMain::quitExit);
    tray->showIcon();
    updateTrayActions(true);
    sounds = new PeltoSounds(settings, soundPortFactory() ? soundPortFactory()() : new QSoundPort);
    // Built last, since it dereferences both the sounds and the tray.
    notices = new PeltoMessageNotices(settings, *sounds, *tray);
}

// --- Screens ---------------------------------------------------------------------

void peltoMain::showScreen(peltoScreen *screen, bool hidden)
{
    // Choosing the current screen again has no effect at all, not even screenActivated();
    // newAccount() and existingAccount() clear current first to get past this test.
    if (!screen || screen == current)
        return;
    // An existing screen does the hand-over itself. Without one, at the start or after current was
    // cleared, the new screen is fitted and then shown or hidden directly.
    if (current) {
        updateTrayActions(true);
        current->switchTo(screen, hidden);
    } else if (hidden) {
        screen->fitToScreen();
        screen->hide();
    } else {
        screen->fitToScreen();
        screen->show();
    }
    // Set before screenActivated(), so whatever that triggers already finds the new screen as the
    // current one.
    current = screen;
    screen->screenActivated();
}

void peltoMain::showMessage(const QString &text)
{
    // Without a current screen the text is dropped.
    if (current)
        current->showError(text);
}

void peltoMain::handleCloseEvent(QCloseEvent *event)
{
    // Saved first, so the layout is kept whether the window hides or the program ends.
    saveLayout();
    if (tray && tray->hidesToTray()) {
        trayHide();
        // Ignoring the event keeps Qt from closing the window that was just hidden.
        event->ignore();
        return;
    }
    // No tray to come back from: closing the window ends the program.
    event->accept();
    quitExit();
}

void peltoMain::updateTrayActions(bool visible)
{
    if (tray)
        tray->updateTrayActions(visible);
}

void peltoMain::saveLayout()
{
    if (sessionScreen) {
        settings.setValue(QLatin1String(PeltoSettings::Pos), sessionScreen->geometry().topLeft());
        settings.setValue(QLatin1String(PeltoSettings::Size), sessionScreen->size());
        settings.setValue(QLatin1String(PeltoSettings::Expanded), sessionScreen->isExpanded());
        // The expanded width is stored only for a collapsed window, the one case in which
        // restoreGeometry() reads it back.
        if (!sessionScreen->isExpanded())
            settings.setValue(QLatin1String(PeltoSettings::ExpandedWidth), sessionScreen->expandedWidthValue());
    }
    // Written out at once rather than at the store's next convenient moment, since the program may
    // be ending.
    settings.sync();
}

void peltoMain::restoreGeometry()
{
    if (!loginScreen || !sessionScreen)
        return;
    if (settings.restore()) {
        const QPoint pos = settings.value(QLatin1String(PeltoSettings::Pos), loginScreen->pos()).toPoint();
        const QSize size = settings.value(QLatin1String(PeltoSettings::Size), loginScreen->size()).toSize();
        // Keeps the corner at least 5 from the left and 30 from the top: a saved (-20, 10) becomes
        // (5, 30).
        sessionScreen->setSavedGeometry(QRect(QPoint(qMax(pos.x(), 5), qMax(pos.y(), 30)), size));
        if (!settings.expanded()) {
            const int width =
                settings.value(QLatin1String(PeltoSettings::ExpandedWidth), sessionScreen->expandedWidthValue()).toInt();
            sessionScreen->setExpanded(false, width);
            sessionScreen->setExpandedWidth(width);
        }
        return;
    }
    // Centres the default layout: a 1920 x 1080 screen gives (560, 240). The 800 and 600 here are
    // literals, so the centring holds only while defaultWidth and defaultHeight keep those values.
    const QRect screen = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry() : QRect();
    sessionScreen->setSavedGeometry(QRect((screen.width() - 800) / 2, (screen.height() - 600) / 2, defaultWidth,
                                          defaultHeight));
}

bool peltoMain::isForegroundWindow() const
{
    // Both tests are needed: activeWindow() is null when the application counts as active but none
    // of its windows has the focus.
    return QApplication::applicationState() == Qt::ApplicationActive && QApplication::activeWindow();
}

void peltoMain::copyToClipboard(const QString &text)
{
    clipboard->setText(text, QClipboard::Clipboard);
}

void peltoMain::trayShow()
{
    if (!current)
        return;
    // The signal follows the restore, so its listeners find the screen already brought back;
    // trayHide() keeps the same order.
    tray->restoreWindow(current);
    emit sigVisible(true);
}

void peltoMain::trayHide()
{
    if (!current)
        return;
    tray->hideWindow(current);
    emit sigVisible(false);
}

void peltoMain::showAbout()
{
    auto *box = new peltoMessageBox(current, 0, 420);
    box->textLabel.setWordWrap(true);
    box->setText(PeltoUtil::aboutText, Qt::PlainText);
    box->addButton(tr("&Ok"), 1);
    box->exec();
}

void peltoMain::newAccount()
{
    // When the login screen is already current, showScreen() would return at once. Forgetting it
    // makes the screen be fitted, shown and activated again on its new page.
    if (current == loginScreen)
        current = nullptr;
    loginScreen->creatingAccount = true;
    loginScreen->showPage(ScrLogin::CreateAccountPage);
    showScreen(loginScreen, false);
}

void peltoMain::existingAccount()
{
    if (current == loginScreen)
        current = nullptr;
    loginScreen->creatingAccount = false;
    loginScreen->showPage(ScrLogin::ExistingAccountPage);
    showScreen(loginScreen, false);
}

void peltoMain::setAutoLogin(bool on)
{
    settings.setValue(QLatin1String(PeltoSettings::AutoLogin), on);
}

void peltoMain::setSaveLayout(bool enabled)
{
    settings.setValue(QLatin1String(PeltoSettings::Restore), enabled);
}

// --- User IDs ----------------------------------------------------------------------

QString peltoMain::userIdText(PeltoCore::PeltoUser *user)
{
    if (!user)
        return QString();
    const QString id = user->userId();
    // The session's own suffix is hidden and a bare ID is marked instead. With idSuffix "@x",
    // "ann@x" shows as "ann", "ann" as "ann@pelto", and "ann@other" stays whole. With an empty
    // suffix every ID is shown unchanged.
    const int at = id.indexOf(QLatin1Char('@'));
    if (at >= 0)
        return id.mid(at) == idSuffix ? id.left(at) : id;
    return idSuffix.isEmpty() ? id : id + QStringLiteral("@pelto");
}

QString peltoMain::userIdFromDisplay(const QString &text) const
{
    // The reverse of userIdText(): with idSuffix "@x", "ann" becomes "ann@x", "ann@pelto" becomes
    // "ann", and "ann@other" is kept. The two must change together, or a shown ID no longer leads
    // back to its user.
    const int at = text.indexOf(QLatin1Char('@'));
    if (at < 0)
        return text + idSuffix;
    // With an empty suffix this is empty too and cannot match, because the compared part holds at
    // least the "@"; the typed text is then returned as it is.
    const QString pelto = idSuffix.isEmpty() ? QString() : QStringLiteral("@pelto");
    return text.mid(at) == pelto ? text.left(at) : text;
}

QString peltoMain::userDisplayName(PeltoCore::PeltoUser *user)
{
    if (!user)
        return QString();
    const QString alias = user->alias();
    return alias.isEmpty() ? userIdText(user) : alias;
}

// --- What the lists ask -------------------------------------------------------------

void peltoMain::notifyNewMessages(PeltoCore::PeltoConvo *convo)
{
    // The open conversation's list goes along so that the notices can tell it from the others. The
    // signal is emitted even when there are no notices.
    if (notices)
        notices->notifyNewMessages(convo, convoMessages);
    emit sigNewMessages(convo);
}

void peltoMain::unreadCountChanged()
{
    emit sigUnreadCountChanged();
}

// A conversation's row left the list. When it was the open one, or none is
// open while the message view shows (it was just removed), the list's
// current row opens in its place; with no row left the friends view shows.
void peltoMain::refreshSelectedConvo(PeltoCore::PeltoConvo *removed)
{
    ScrSession *screen = sessionScreen;
    if (!loggedIn || !screen || (currentConvo && currentConvo != removed))
        return;
    Ui_ScrSession *form = screen->form();
    // Read before the view is cleared below, so the later test speaks of the page the user was on
    // when the row left.
    const bool viewing = form->contentStack->currentWidget() == form->messagesPage;
    if (currentConvo == removed) {
        // Both fields are cleared before the screen is told, so code it calls finds no open
        // conversation rather than the removed one.
        currentConvo = nullptr;
        convoMessages = nullptr;
        screen->openConvo(nullptr, nullptr);
    }
    if (!viewing)
        return;
    // The cast gives null when the list has no current row or one of another type. The comparison
    // with removed matters because the leaving row may still be the current item.
    auto *row = dynamic_cast<ConvoMember *>(form->lvConvos->currentItem());
    if (row && row->object && row->object != removed)
        openConvo(static_cast<PeltoCore::PeltoConvo *>(row->object));
    else
        screen->showUsersClicked();
}

void peltoMain::showContactJoinedTray(PeltoCore::PeltoUser *user)
{
    if (tray)
        tray->showContactJoined();
    emit sigContactJoined(user);
}

void peltoMain::playContactSound(PeltoCore::PeltoUser *)
{
    if (sounds)
        sounds->playContactSound();
}

void peltoMain::playIncomingSound(PeltoCore::PeltoMessage *message)
{
    if (sounds && message)
        sounds->playIncomingSound(message->isIncoming());
}

void peltoMain::playDestructSound()
{
    if (sounds)
        sounds->playDestructSound();
}

void peltoMain::userconvoStart()
{
    emit sigUserconvoStart(currentUser);
}

void peltoMain::contactStart(Contact *contact)
{
    emit sigContactStart(contact);
}

void peltoMain::setFriendlessVisible(bool visible)
{
    emit sigFriendlessVisible(visible);
}

void peltoMain::notifyviewStart(PeltoNotifyList *list, ListConnector *connector)
{
    // The earlier walk is told to stop but not released here: its completion no longer matches
    // notifyviewService, so notifyviewDone() only releases it. The cast relies on the field
    // holding no other kind of service.
    if (auto *previous = static_cast<PeltoNotifyviewService *>(notifyviewService))
        previous->shutdown();
    auto *service = new PeltoNotifyviewService(list, connector, this);
    notifyviewService = service;
    // Connected before submit, so a walk that finishes quickly is not missed. Queued delivery runs
    // the slot in the GUI thread.
    connect(service, &PeltoService::serviceExecuteDone, this, &peltoMain::notifyviewDone, Qt::QueuedConnection);
    PeltoService::submit(service);
}

void peltoMain::notifyviewDone(PeltoService *service)
{
    // A walk that was replaced fails this test, which keeps its late end from clearing the pointer
    // to its successor.
    if (service == notifyviewService) {
        notifyviewService = nullptr;
        // The conversation's rows are built (their queued additions ran
        // before this): what reading and laying them out freed goes back to
        // the system rather than staying in the heap.
        malloc_trim(0);
    }
    // Runs for current and replaced walks alike, as each completion has to give up its own
    // service.
    PeltoService::release(service);
}
