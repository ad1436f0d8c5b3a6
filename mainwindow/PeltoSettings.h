#ifndef PELTOSETTINGS_H
#define PELTOSETTINGS_H

// The program's one settings store: a QSettings in the platform's native
// per-user format (on Linux the INI file
// "$XDG_CONFIG_HOME/<application name>/Nordvane.conf"), organisation = the
// application name, application "Nordvane". Keys are flat; every key name and
// the default its readers use are written here once.
//
// Threads: owned by the main window and used in the GUI thread only.

#include <QSettings>
#include <QString>

class PeltoSettings : public QSettings
{
public:
    // Opens the store of the application name that start-up has set.
    PeltoSettings();

    static constexpr const char *ApplicationName = "Nordvane";

    // Key names. Readers that pass a default of their own (the layout keys)
    // read them with value().
    static constexpr const char *Font = "font";
    static constexpr const char *Restore = "restore";
    static constexpr const char *Pos = "pos";
    static constexpr const char *Size = "size";
    static constexpr const char *Expanded = "expanded";
    static constexpr const char *ExpandedWidth = "expanded_width";
    static constexpr const char *FirstLogin = "first_login";
    static constexpr const char *Tray = "tray";
    static constexpr const char *TrayConvos = "trayconvos";
    static constexpr const char *TrayContact = "traycontact";
    static constexpr const char *TrayNetwork = "traynetwork";
    static constexpr const char *Audio = "audio";
    static constexpr const char *AudioConvo = "audioconvo";
    static constexpr const char *AudioIncoming = "audioincoming";
    static constexpr const char *AudioDestruct = "audiodestruct";
    static constexpr const char *AudioContact = "audiocontact";
    static constexpr const char *AutoUnlockMsgs = "autoUnlockMsgs";
    static constexpr const char *AutoLogoff = "autologoff";
    static constexpr const char *Finder = "finder";
    static constexpr const char *AutoLogin = "autologin";
    static constexpr const char *LastId = "lastid";
    static constexpr const char *LastUser = "lastuser";
    static constexpr const char *FailedLoginAttempts = "failedLoginAttempts";
    static constexpr const char *NextPermittedRetry = "nextPermittedRetry";
    static constexpr const char *FailedTerminateAttempts = "failedTerminateAttempts";
    static constexpr const char *NextPermittedTerminate = "nextPermittedTerminate";
    // Beside each lock-out's end: that end, the boot it was set on and its
    // end on that boot's steady clock (see setLockOut).
    static constexpr const char *NextPermittedRetryBoot = "nextPermittedRetryBoot";
    static constexpr const char *NextPermittedTerminateBoot = "nextPermittedTerminateBoot";
    static constexpr const char *Contacts = "contacts";
    static constexpr const char *GoogleContacts = "google_contacts";
    static constexpr const char *YahooContacts = "yahoo_contacts";
    static constexpr const char *OutlookContacts = "outlook_contacts";
    static constexpr const char *RefreshToken = "refresh_token";
    static constexpr const char *AccessToken = "access_token";
    static constexpr const char *YahooRefreshToken = "yahoo_refresh_token";
    static constexpr const char *YahooAccessToken = "yahoo_access_token";
    static constexpr const char *YahooGuid = "xoauth_yahoo_guid";
    static constexpr const char *OutlookRefreshToken = "outlook_refresh_token";
    static constexpr const char *ProxyEnabled = "proxy_enabled";
    static constexpr const char *ProxyHost = "proxy_host";
    static constexpr const char *ProxyPort = "proxy_port";
    static constexpr const char *ProxyUser = "proxy_user";
    static constexpr const char *ProxyPass = "proxy_pass";

    // The Yahoo and Outlook switches are texts; only this one means on.
    static constexpr const char *ImportEnabled = "enabled";
    static constexpr const char *ImportDisabled = "disabled";

    // Readers with the defaults every caller uses.
    int font() const;
    bool restore() const;
    bool expanded() const;
    bool firstLogin() const;
    bool tray() const;
    bool trayConvos() const;
    bool trayContact() const;
    bool trayNetwork() const;
    bool audio() const;
    bool audioConvo() const;
    bool audioIncoming() const;
    bool audioDestruct() const;
    bool audioContact() const;
    bool autoUnlockMsgs() const;
    int autoLogoff() const;
    bool autoLogin() const;
    QString lastId() const;
    int failedLoginAttempts() const;
    qint64 nextPermittedRetry() const;
    int failedTerminateAttempts() const;
    qint64 nextPermittedTerminate() const;
    bool googleContacts() const;
    bool yahooContacts() const;
    bool outlookContacts() const;
    bool proxyEnabled() const;
    QString proxyHost() const;
    int proxyPort() const;
    QString proxyUser() const;
    // "proxy_pass" is read through PeltoProxySettings, which removes its
    // protection.

    // A lock-out kept across restarts, `seconds` long from now: its end on
    // the machine's clock under `endKey` (as stored files have it) and, under
    // `bootKey`, that end with this boot's identity and its end on the steady
    // clock.
    void setLockOut(const char *endKey, const char *bootKey, qint64 seconds);
    // Seconds from now to the lock-out's end (its end's own second reads 0,
    // a lock-out over reads less). On the boot it was set on the steady clock
    // measures it, whatever the machine's clock does; on another boot (or a
    // record without its boot) the machine's clock tells it, never more than
    // `length`, and this boot's steady clock measures it from then on.
    qint64 lockOutLeft(const char *endKey, const char *bootKey, qint64 length);

    // A switch with the given default.
    bool boolValue(const char *key, bool fallback) const;
};

#endif
