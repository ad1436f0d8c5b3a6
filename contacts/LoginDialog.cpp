/*
 * Ties a sign-in dialog to its parent: if the parent is a peltoScreen, each windowMoved signal
 * recentres the dialog over the window it names. With any other parent the dialog is not moved.
 */
#include "contacts/LoginDialog.h"

#include "contacts/LoginDialogEscKeyFilter.h"
#include "peltowidgets/peltoScreen.h"

LoginDialog::LoginDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowStaysOnTopHint);
    screen = qobject_cast<peltoScreen *>(parent);
    if (screen)
        connect(screen, &peltoScreen::windowMoved, this, &LoginDialog::slotPeltoMoved);
}

LoginDialog::~LoginDialog()
{
    // The filter has no QObject parent, so it must be released here.
    if (escFilter)
        escFilter->deleteLater();
}

void LoginDialog::slotPeltoMoved(QMainWindow *parent)
{
    if (!parent)
        return;
    // A parent at x 100 and 1000 wide with a dialog 400 wide gives 100 + 600 / 2 = 400.
    const int x = parent->x() + (parent->geometry().width() - geometry().width()) / 2;
    const int y = parent->y() + (parent->geometry().height() - geometry().height()) / 2;
    move(x, y);
}
