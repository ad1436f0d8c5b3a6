#ifndef PELTOPROXYSETTINGS_H
#define PELTOPROXYSETTINGS_H

// The proxy the program reaches the server through: the values of the login
// screen's proxy page as kept in the settings store, their validation, and
// the application-wide Qt Network proxy made from them (the user's HTTP proxy
// when switched on, else the one the system would use).
//
// Threads: GUI thread only (the store and the application proxy are set there).

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>

class QSettings;
class PeltoProtectedData;

// What the proxy page shows and edits.
struct PeltoProxyPage
{
    bool enabled = false;
    QString host;
    QString port;   // as typed
    bool authEnabled = false;
    QString user;
    QString password;
};

class PeltoProxySettings
{
    Q_DECLARE_TR_FUNCTIONS(ScrLogin)
public:
    // Both are kept by reference and must outlive this object.
    PeltoProxySettings(QSettings &settings, PeltoProtectedData &protector);

    // The page as the store holds it: port empty when 0, the password with
    // its protection removed, authentication on exactly with a user name.
    PeltoProxyPage load() const;

    enum class StoreResult { Stored, InvalidPort };
    // Writes the page. A switched-on proxy with a port outside 1 to 65535
    // stores port 0, clears page.port and writes nothing further. A
    // switched-off proxy stores an empty host and port 0, and page.port
    // shows the port that was stored before.
    StoreResult store(PeltoProxyPage &page);
    // Text of the box shown for StoreResult::InvalidPort, and its title.
    static QString invalidPortText() { return tr("Invalid proxy port value."); }
    static QString invalidPortTitle() { return tr("Error"); }

    // The stored password with its protection removed.
    QString password() const;

    // The proxy for the next requests: the user's HTTP proxy when switched
    // on, else the first the system names for a plain HTTP request to
    // `systemQueryUrl` (no proxy when it names none).
    QNetworkProxy proxy(const QUrl &systemQueryUrl) const;
    // Makes proxy() the application proxy of every later request.
    void apply(const QUrl &systemQueryUrl) const;

private:
    QSettings &settings;
    PeltoProtectedData &protector;
};

#endif
