#ifndef LOGINSCREENHOST_H
#define LOGINSCREENHOST_H

// What the login screen asks of the main window: its buttons and links start
// the main window's slots, and the proxy page reads and writes the main
// window's settings store through its proxy set-up. The main window is the
// one host; tests put one of their own in its place.
//
// Threads: GUI thread only.

#include <QString>

class PeltoProxySettings;

class LoginScreenHost
{
public:
    virtual ~LoginScreenHost() = default;

    virtual void newAccount() = 0;
    virtual void existingAccount() = 0;
    virtual void loginStart() = 0;
    virtual void registrationStart() = 0;
    // Remembers the page, loads the proxy page and shows it.
    virtual void selectProxy() = 0;
    // Applies the stored proxy and returns to the remembered page.
    virtual void updateProxy() = 0;
    virtual void cancelProxy() = 0;
    virtual void cancelAccount() = 0;
    virtual void terminateStart(const QString &id, const QString &password) = 0;
    virtual void setAutoLogin(bool on) = 0;
    // The login screen's window was closed (its close button, Alt+F4).
    virtual void loginScreenClosed() = 0;
    virtual PeltoProxySettings &proxySettings() = 0;
};

#endif
