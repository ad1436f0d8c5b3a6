#pragma once

// Imported address-book entries.
//
// Threads: a record is made in a provider service's request thread and read in
// the GUI thread only after the service has reported done; it is never changed
// by two threads at once. `contactIdCounter` is atomic and shared by all.

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>

namespace i18n {
namespace phonenumbers {
class PhoneNumber;
}
} // namespace i18n

// One entry of an outside address book. Owns its phone numbers. A list that
// holds a record owns it; copies handed to the screens only share it.
class Contact
{
public:
    // Source codes.
    enum { Unknown = 0, LocalAddressBook = 1, Partner = 2, Google = 3, Yahoo = 4, Outlook = 5 };

    // A record of that source whose `id` is the next value of
    // contactIdCounter.
    explicit Contact(int source);
    ~Contact();
    Contact(const Contact &) = delete;
    Contact &operator=(const Contact &) = delete;

    qint32 source = 0;
    QString id;
    QString name;
    QStringList emails;
    QList<i18n::phonenumbers::PhoneNumber *> phones; // owned

    // Parses, validates with the system locale's region and appends the
    // number; false (nothing stored) when it does not validate.
    bool addPhone(const QString &text);
};

// Numbers the records of one run of the program: "1", "2", ... never reset.
extern std::atomic<qint32> contactIdCounter;
