#ifndef PELTOACCOUNT_H
#define PELTOACCOUNT_H

#include "db/PeltoDBObject.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlRecord>
#include <QString>

#include <atomic>

class QSqlRelationalTableModel;

namespace PeltoCore {

// The one row of "Pelto_Account": the saved login context the core hands over
// at registration and gets back at each login, plus account settings.
// Members are public: a changer assigns, sets `modified` and saves.
//
// Threads: made by the registration or the login request, then the session's,
// read and changed by the GUI, the login, key-upload, backup and friend-finder
// requests, the contact manager and the openings (highE), each saving it.
// Every member is atomic or a Guarded value (read as a copy and assigned
// whole under the account's valueGuard); a save reads them inside
// databaseSemaphore, so valueGuard comes after it.
class PeltoAccount : public PeltoDBObject
{
public:
    // A text or byte value of the account; assigning and reading take the
    // account's guard, so no reader sees a half-made copy.
    template <typename T>
    class Guarded
    {
    public:
        explicit Guarded(QMutex &guard) : guard(guard) {}
        Guarded(const Guarded &) = delete;
        Guarded &operator=(const Guarded &other) { return *this = other.value(); }
        Guarded &operator=(const T &value)
        {
            QMutexLocker lock(&guard);
            stored = value;
            return *this;
        }
        T value() const
        {
            QMutexLocker lock(&guard);
            return stored;
        }
        operator T() const { return value(); }
        bool isEmpty() const { return value().isEmpty(); }
        template <typename Part>
        bool contains(const Part &part) const
        {
            return value().contains(part);
        }

    private:
        QMutex &guard;
        T stored;
    };

    // A number or flag of the account, read and written whole. Not made
    // from a bare value, so `cond ? account->value : 0` reads it.
    template <typename T>
    class Atomic
    {
    public:
        explicit Atomic(T initial) : stored(initial) {}
        Atomic(const Atomic &) = delete;
        Atomic &operator=(const Atomic &other) { return *this = other.load(); }
        Atomic &operator=(T value)
        {
            stored.store(value);
            return *this;
        }
        T load() const { return stored.load(); }
        operator T() const { return stored.load(); }
        Atomic &operator+=(T step)
        {
            stored.fetch_add(step);
            return *this;
        }
        // Sets the value when it is higher; true when it did.
        bool raiseTo(T value)
        {
            T seen = stored.load();
            while (seen < value) {
                if (stored.compare_exchange_weak(seen, value))
                    return true;
            }
            return false;
        }

    private:
        std::atomic<T> stored;
    };

    PeltoAccount();
    explicit PeltoAccount(int rowId);
    ~PeltoAccount() override;

    bool save() override;
    void emptyOperation() override;

    // True when the table holds exactly one row and its _id is 1.
    static bool exists();
    static QSqlRelationalTableModel *tableModel();
    static QSqlRecord newRecord();

    // Raises highE to the identifier when that is higher; true when it did.
    // Openings on several threads raise it at once.
    bool raiseHighE(qint64 identifier);

private:
    mutable QMutex valueGuard;

public:
    Guarded<QByteArray> userName{valueGuard};
    Guarded<QByteArray> appID{valueGuard};
    Guarded<QByteArray> wsSeed{valueGuard};
    Guarded<QByteArray> privateKey{valueGuard};
    Guarded<QByteArray> ePrivateKey{valueGuard};
    Atomic<bool> ePrivateKeyMig{false};
    Guarded<QByteArray> defaultTTL{valueGuard};     // sealed with the session's number encryption
    Guarded<QByteArray> sessionTimeout{valueGuard}; // sealed with the session's number encryption
    Atomic<qint64> highE{0};
    Atomic<qint64> lastAPID{0};
    Guarded<QString> gcmID{valueGuard};
    Guarded<QByteArray> userSigningKey{valueGuard};
    Atomic<bool> afEnable{true};
    Atomic<qint32> afSpeed{3};
    Atomic<bool> needsBackup{false};
    Atomic<bool> isNewUser{true};
    Atomic<bool> connectPopup{false};
    Atomic<bool> wasSynced{false};
    Atomic<bool> vibrateEnabled{true};
    Atomic<bool> migrationDoneV3{true};
    Atomic<qint32> bVersion{-1};
    Atomic<qint32> lastLogoutTime{0};   // loaded only, never written
    Atomic<qint32> lastScanTime{0};
    Atomic<bool> isFriendFinderEnabled{true};
    // The boot's start on the machine's clock, as the builds before the boot
    // identity stored it; read only while serverBootTime is 0, written no more.
    Atomic<qint64> bootTime{0};
    // The system's boot identity at the last online login ("" = unknown).
    Guarded<QString> bootId{valueGuard};
    // The server's Unix time at the start of this boot (its time at the last
    // online login less the boot's tick count then): on the same boot, plus
    // the tick count now, it is the server's time, however the wall clock
    // was set meanwhile.
    Atomic<qint64> serverBootTime{0};
};

} // namespace PeltoCore

#endif
