/*
 * Handles a screen's place, size, title, timed messages and darkening. switchTo() hands the
 * position to the next screen, which is fitted to the free area before it shows. Because the
 * window frame may become known later, event() lets refitForNewFrame() queue another fit, guided
 * by the margins and flags the last fit recorded. setMessageBoxOpen() sets a flag that the next
 * paint turns into an overlay. The state hook, the margin source and the last frame seen are
 * shared by all screens.
 */
#include "peltowidgets/peltoScreen.h"

#include "db/PeltoDatabase.h"
#include "peltowidgets/peltoMessageBox.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>
#include <QLabel>
#include <QMoveEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

namespace {
std::function<void(bool)> &windowStateHook()
{
    static std::function<void(bool)> hook;
    return hook;
}

std::function<QMargins(const QWindow *)> &frameMarginsSource()
{
    static std::function<QMargins(const QWindow *)> source;
    return source;
}

// The frame the window system last told around any screen: the best guess
// for a screen whose own frame is not known yet.
QMargins &lastFrameSeen()
{
    static QMargins frame;
    return frame;
}
} // namespace

peltoScreen::peltoScreen(QWidget *parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags)
{
    updateWindowTitle();
    setContextMenuPolicy(Qt::NoContextMenu);
}

peltoScreen::~peltoScreen()
{
    delete timer;
}

void peltoScreen::setWindowStateHook(std::function<void(bool visible)> hook)
{
    windowStateHook() = std::move(hook);
}

void peltoScreen::setMessageBoxOpen(bool open)
{
    boxOpen = open;
    update();
}

void peltoScreen::adoptGeometry(peltoScreen *previous)
{
    if (previous)
        setGeometry(QRect(previous->geometry().topLeft(), size()));
}

void peltoScreen::prepareShow()
{
}

void peltoScreen::showPage(int)
{
}

void peltoScreen::closePopups()
{
}

// `next` must be another screen, as this one ends hidden. The position is adopted before the fit,
// which uses it to find the monitor and to pull the window inside.
void peltoScreen::switchTo(peltoScreen *next, bool hidden)
{
    next->prepareShow();
    next->updateWindowTitle();
    next->adoptGeometry(this);
    next->fitToScreen();
    if (hidden)
        next->hide();
    else
        next->show();
    if (!isVisible())
        show();
    hide();
    // Puts the label back at once, so this screen does not return later with an old message.
    cancelTimedMessage();
}

void peltoScreen::screenActivated()
{
}

QRect peltoScreen::availableArea() const
{
    // Tried in turn: the window's own monitor, the one under its centre, the primary one. With
    // none, the area is empty and fitToScreen() moves nothing.
    QScreen *screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void peltoScreen::setFrameMarginsSource(std::function<QMargins(const QWindow *)> source)
{
    frameMarginsSource() = std::move(source);
}

QMargins peltoScreen::currentFrame() const
{
    const QWindow *window = windowHandle();
    if (!window)
        return QMargins();
    return frameMarginsSource() ? frameMarginsSource()(window) : window->frameMargins();
}

void peltoScreen::fitToScreen()
{
    // winId() creates the native window, without which currentFrame() returns empty margins.
    if (!windowHandle())
        winId();
    QMargins frame = currentFrame();
    // An X11 window manager frames the window only as it is shown.
    if (frame.isNull())
        frame = lastFrameSeen();
    fitToScreen(frame);
}

void peltoScreen::fitToScreen(const QMargins &frame)
{
    // Recorded even when the area turns out empty: refitForNewFrame() compares against these, and
    // clearing `shownSinceFit` stops repaints from queueing fits without end.
    fitted = true;
    fittedFrame = frame;
    shownSinceFit = false;
    if (!frame.isNull())
        lastFrameSeen() = frame;
    const QRect area = availableArea();
    if (area.isEmpty())
        return;
    const QSize framing(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Example: an area of 1366 x 728 and a frame of 1 px at the sides and bottom and 30 px at the
    // top leave 1364 x 697.
    const QSize room = (area.size() - framing).expandedTo(QSize(1, 1));
    const QSize needs = layout() ? layout()->minimumSize() : minimumSizeHint();
    // Content that needs more than the room goes into a scroll area. A screen fitted again already
    // has one and is not wrapped twice.
    if (centralWidget() && (needs.width() > room.width() || needs.height() > room.height())
        && !qobject_cast<QScrollArea *>(centralWidget())) {
        auto *scroller = new QScrollArea;
        scroller->setObjectName(QStringLiteral("screenScroller"));
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        // Taken out first, since setCentralWidget() deletes the widget it replaces.
        scroller->setWidget(takeCentralWidget());
        setCentralWidget(scroller);
    }
    // A least size as large as the whole area could never fit with a frame.
    setMinimumSize(minimumSize().boundedTo(room));
    // A fixed limit beyond the room shrinks to it; an open one stays open.
    QSize limit = maximumSize();
    if (limit.width() != QWIDGETSIZE_MAX)
        limit.setWidth(qMin(limit.width(), room.width()));
    if (limit.height() != QWIDGETSIZE_MAX)
        limit.setHeight(qMin(limit.height(), room.height()));
    setMaximumSize(limit);
    resize(size().boundedTo(room));
    // Placed by the window itself, the frame around it: the window system's
    // idea of where the frame is may still be out of date.
    QRect placed = QRect(geometry().topLeft(), size()).marginsAdded(frame);
    if (!area.contains(placed)) {
        // Left and top come last so that they win if the window is still too large. Example: area
        // 0 to 1365, left 1000, width 502: right 1501 moves to 1365 and left becomes 864.
        placed.moveRight(qMin(placed.right(), area.right()));
        placed.moveBottom(qMin(placed.bottom(), area.bottom()));
        placed.moveLeft(qMax(placed.left(), area.left()));
        placed.moveTop(qMax(placed.top(), area.top()));
        setGeometry(placed.marginsRemoved(frame));
    }
}

void peltoScreen::refitForNewFrame()
{
    if (!fitted || refitQueued || !isVisible() || windowState() != Qt::WindowNoState)
        return;
    const QMargins frame = currentFrame();
    // Empty margins give nothing new to fit to. A frame equal to the fitted one still gets one
    // more fit after a show, as the window may have been placed elsewhere meanwhile.
    if (frame.isNull() || (frame == fittedFrame && !shownSinceFit))
        return;
    // Not inside the window system's own event: the fit moves and resizes.
    refitQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            refitQueued = false;
            // Checked again, since the window may be hidden or maximised before the queued call
            // runs.
            if (isVisible() && windowState() == Qt::WindowNoState)
                fitToScreen();
        },
        Qt::QueuedConnection);
}

void peltoScreen::showError(const QString &)
{
}

void peltoScreen::expand()
{
}

QString peltoScreen::shortTitle()
{
    return tr("Pelto");
}

QString peltoScreen::longTitle()
{
    return tr("Pelto - private messages that destroy themselves");
}

void peltoScreen::updateWindowTitle()
{
    setWindowTitle(width() <= ShortTitleWidth ? shortTitle() : longTitle());
}

QTimer *peltoScreen::messageTimer()
{
    if (!timer)
        setMessageTimer(new QTimer);
    return timer;
}

// Takes ownership and deletes the timer in use first, so `newTimer` must be neither null nor that
// same timer.
void peltoScreen::setMessageTimer(QTimer *newTimer)
{
    delete timer;
    timer = newTimer;
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &peltoScreen::onMessageTimeout);
}

void peltoScreen::showTimedMessage(QLabel *label, const QString &text, int msec, bool hideAfter)
{
    if (msec == 0)
        msec = DefaultMessageMsec;
    QTimer *t = messageTimer();
    // While a message is up, the saved state stays that from before the first: with "Ready"
    // replaced by "A" and then "B", the label returns to "Ready".
    if (!t->isActive()) {
        timedLabel = label;
        timedLabelText = label->text();
        timedLabelVisible = hideAfter ? false : label->isVisible();
    }
    label->setText(text);
    label->setVisible(true);
    t->start(msec);
}

void peltoScreen::onMessageTimeout()
{
    Q_ASSERT(timedLabel);
    if (!timedLabel)
        return;
    timedLabel->setText(timedLabelText);
    timedLabel->setVisible(timedLabelVisible);
}

void peltoScreen::cancelTimedMessage()
{
    // An idle timer means nothing is left to restore. A stopped one does not fire, hence the
    // direct call.
    if (timer && timer->isActive()) {
        timer->stop();
        onMessageTimeout();
    }
}

int peltoScreen::showMessageBox(const QString &text, const QString &buttonText)
{
    auto *box = new peltoMessageBox(this, 0, 420);
    box->textLabel.setWordWrap(true);
    box->setText(text, Qt::PlainText);
    box->addButton(buttonText, 1);
    return box->exec();
}

void peltoScreen::updateOverlay()
{
    if (boxOpen) {
        if (!overlay) {
            overlay = new QWidget(this, Qt::CustomizeWindowHint | Qt::FramelessWindowHint);
            overlay->setObjectName(QStringLiteral("messageBoxOverlay"));
            overlay->resize(width(), height());
            overlay->setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
            overlay->setAutoFillBackground(false);
            overlay->setAttribute(Qt::WA_StyledBackground);
            overlay->setStyleSheet(
                QStringLiteral("background: transparent center url(:/hidpi/transparent_dark_overlay.png);"));
        }
        overlay->show();
        overlay->raise();
    } else if (overlay) {
        overlay->hide();
        // Deleted later because this runs inside the screen's paint event; the cleared pointer
        // makes the next box build a new overlay.
        overlay->deleteLater();
        overlay = nullptr;
    }
}

bool peltoScreen::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
        // Arms one more fit after this show, unless the screen was never fitted.
        shownSinceFit = fitted;
        refitForNewFrame();
        break;
    // An X11 window manager frames and places the window before it exposes
    // it; the moves it reports on the way are not all final.
    case QEvent::Paint:
    case QEvent::WindowActivate:
        refitForNewFrame();
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

void peltoScreen::moveEvent(QMoveEvent *event)
{
    emit windowMoved(this);
    QMainWindow::moveEvent(event);
}

void peltoScreen::paintEvent(QPaintEvent *event)
{
    // Draws a style-sheet background given to the screen's class.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.end();
    updateOverlay();
    QMainWindow::paintEvent(event);
}

void peltoScreen::resizeEvent(QResizeEvent *event)
{
    updateWindowTitle();
    QMainWindow::resizeEvent(event);
    if (overlay)
        overlay->resize(width(), height());
}

void peltoScreen::closeEvent(QCloseEvent *)
{
    closeDatabase();
}

void peltoScreen::changeEvent(QEvent *event)
{
    // The hook gets false on minimising and true on other state changes, maximising included;
    // hide() does not come through here.
    if (event->type() == QEvent::WindowStateChange && windowStateHook())
        windowStateHook()(!isMinimized());
    QMainWindow::changeEvent(event);
}
