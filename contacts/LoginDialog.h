#pragma once

#include <QDialog>

class QMainWindow;
class LoginDialogEscKeyFilter;
class peltoScreen;

// Base of the provider sign-in dialogs: above other windows, no help button,
// kept centred over the session screen while that screen moves. Owns the
// Escape filter that a subclass installs on its web view.
//
// Thread: GUI thread only.
class LoginDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LoginDialog(QWidget *parent = nullptr);
    ~LoginDialog() override;

    peltoScreen *parentScreen() const { return screen; }

public slots:
    // Centres the dialog over `parent`; nothing for null.
    void slotPeltoMoved(QMainWindow *parent);

protected:
    LoginDialogEscKeyFilter *escFilter = nullptr;

private:
    peltoScreen *screen = nullptr;
};
