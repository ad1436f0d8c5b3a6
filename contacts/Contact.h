#pragma once

// Imported address-book entries and the process-wide lists that hold them.
//
// Threads: a provider service fills its own result list in its request
// thread; the main window drains it in the GUI thread only after the service
// has reported done, so no list needs a lock. `importedContacts` is touched in
// the GUI thread only. `contactIdCounter` is atomic and shared by all.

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

// The imported-contact list (owns its records, in the order appended).
extern QList<Contact *> importedContacts;
// The provider services' result lists (each owns its records until the main
// window moves them into importedContacts).
extern QList<Contact *> googleContactResults;
extern QList<Contact *> yahooContactResults;
extern QList<Contact *> outlookContactResults;

int countImportedContacts(int source);
// Deletes the records of that source; the others keep their order.
void removeImportedContacts(int source);
void clearImportedContacts();
// Hook called when the list is found empty before it is copied; does nothing.
void onImportedContactsEmpty();
void clearGoogleContactResults();
