#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QPointer>

#include <functional>

class QLabel;
class QTimer;
class QWindow;

// Base of the screens the main window shows (login and session): a title that
// shortens on narrow windows, a message shown in a label for a few seconds, a
// one-button box, a dark overlay while one of our message boxes is open over
// the screen, and the virtual steps through which the main window switches
// screens, selects pages and shows errors without knowing which screen is
// current. Moving the screen tells an open box to follow.
//
// GUI thread only.
class peltoScreen : public QMainWindow
{
    Q_OBJECT

public:
    explicit peltoScreen(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~peltoScreen() override;

    bool messageBoxOpen() const { return boxOpen; }
    // The overlay follows at the next paint.
    void setMessageBoxOpen(bool open);

    // The screen steps, in the order the main window relies on.
    // Takes the previous screen's top-left with this screen's own size.
    virtual void adoptGeometry(peltoScreen *previous);
    virtual void prepareShow();
    virtual void showPage(int page);
    // Closes the screen's own pop-ups (such as an attachment viewer); a
    // message box calls it when every box is closed.
    virtual void closePopups();
    // Leaves this screen for `next` (hidden: both stay hidden, as when the
    // program sits in the tray).
    virtual void switchTo(peltoScreen *next, bool hidden);
    virtual void screenActivated();
    virtual void showError(const QString &errmsg);
    // Shows or removes the dark overlay as messageBoxOpen says.
    virtual void updateOverlay();
    // Opens out a screen that can collapse, so that a box over it has room;
    // nothing for screens that cannot.
    virtual void expand();

    // Keeps the window, its frame included, inside the available area of its
    // screen: its size and limits are bounded by that area and it is moved
    // into it; content that needs more room than the area has scrolls. Run as
    // the screen opens. A window system that tells the frame only once the
    // window is up (an X11 window manager reparenting it) gets the window
    // fitted again when it does, and so does every later showing of the
    // window (such as the one that follows new window flags); until then the
    // frame last seen around any screen stands in.
    void fitToScreen();
    // The same with the given frame around the window.
    void fitToScreen(const QMargins &frame);
    QRect availableArea() const;
    // Where the frame around a window comes from: by default the window
    // system (QWindow::frameMargins); a test may stand in for it, null puts
    // the default back.
    static void setFrameMarginsSource(std::function<QMargins(const QWindow *)> source);

    // Short title up to ShortTitleWidth pixels, long title beyond.
    void updateWindowTitle();
    static constexpr int ShortTitleWidth = 250;
    static QString shortTitle();
    static QString longTitle();

    // Shows text in the label for msec milliseconds (0: DefaultMessageMsec),
    // then gives the label back its text and visibility (hidden with
    // hideAfter). A second message while one runs keeps the first one's saved
    // state and restarts the time.
    void showTimedMessage(QLabel *label, const QString &text, int msec, bool hideAfter);
    // Ends a running timed message at once.
    void cancelTimedMessage();
    static constexpr int DefaultMessageMsec = 5000;
    // The timer of the timed messages, created on first use; a test may put
    // its own in place before the first message (the screen takes it).
    QTimer *messageTimer();
    void setMessageTimer(QTimer *timer);

    // A modal box over this screen with one button (role 1); returns the
    // role of the answer, -1 when the box was closed otherwise.
    int showMessageBox(const QString &text, const QString &buttonText);

    // Told whenever a screen is minimised or restored (the main window keeps
    // its tray menu in step); none while the main window is being built.
    static void setWindowStateHook(std::function<void(bool visible)> hook);

    QWidget *overlayWidget() const { return overlay; }

signals:
    void windowMoved(QMainWindow *screen);
    // Declared for screens that want them; nothing here emits them.
    void sgLoginService(QString password);
    void sgMsgrecvService();

public slots:
    void onMessageTimeout();

protected:
    bool event(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Closing a screen's window closes the local database.
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QMargins currentFrame() const;
    // Fits again once the window system tells a frame other than the one
    // the last fit used, or a frame at all after the window was shown.
    void refitForNewFrame();

    bool boxOpen = false;
    bool fitted = false;
    bool refitQueued = false;
    bool shownSinceFit = false;
    QMargins fittedFrame;
    QPointer<QWidget> overlay;
    QTimer *timer = nullptr;
    QPointer<QLabel> timedLabel;
    bool timedLabelVisible = false;
    QString timedLabelText;
};
