#pragma once

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QCloseEvent;
class QEventLoop;
class QGridLayout;
class QHBoxLayout;
class QMainWindow;
class QPushButton;
class peltoScreen;

// The one message box of the client: a frameless, application-modal window
// with a title, a body text, optional password (mode 1) or ID and password
// (mode 2) fields and buttons that carry roles chosen by the caller. exec()
// returns the clicked button's role, or -1 when the box ended without a click
// (closed, Escape, or closeAll). At most one box is open: a new box ends
// every earlier one.
//
// GUI thread only; the list of open boxes has no lock.
class peltoMessageBox : public QWidget
{
    Q_OBJECT

public:
    peltoMessageBox(QWidget *parent, int mode, int width);
    ~peltoMessageBox() override;

    void setTitle(const QString &title);
    void setText(const QString &text, Qt::TextFormat format);
    void addButton(const QString &text, int role);

    // Shows the box and waits until it is done; returns the role or -1. The
    // box deletes itself at the next return to the event loop, so read the
    // fields before that.
    int exec();

    // Ends every open box and closes the current screen's pop-ups.
    static void closeAll();

    // The main window tells the boxes where it is: its closing handler
    // (slot notifyComplete()) and its current screen.
    static void setMainWindow(QObject *mainWindow, std::function<peltoScreen *()> currentScreen);

    QLabel titleLabel;
    QLabel textLabel;
    QLabel passwordLabel;
    QLineEdit passwordEdit;
    QLabel idLabel;
    QLineEdit idEdit;

signals:
    void execDone();
    void closing();

public slots:
    void onMoved(QMainWindow *parent);
    void onClicked();
    void onDone();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void buildPasswordRow();
    void buildIdAndPasswordGrid();
    void placeOver(QWidget *parent, int lift);
    void focusFirstField();

    QEventLoop *eventLoop = nullptr;
    QBoxLayout *mainLayout = nullptr;
    QHBoxLayout *fieldRow = nullptr;
    QGridLayout *fieldGrid = nullptr;
    QBoxLayout *buttonLayout = nullptr;
    QHash<QPushButton *, int> buttonMap;
    int clickedRole = -1;
    int boxWidth = 0;
    int boxMode = 0;
    // Escape went down on this box; it closes when the key comes up.
    bool escapePressed = false;
    QPointer<peltoScreen> parentScreen;

    static QList<peltoMessageBox *> openBoxes;
};
