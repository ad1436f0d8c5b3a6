#include "contacts/Contact.h"

#include "app/PeltoUtil.h"

#include <phonenumbers/phonenumber.pb.h>

std::atomic<qint32> contactIdCounter{0};

QList<Contact *> importedContacts;
QList<Contact *> googleContactResults;
QList<Contact *> yahooContactResults;
QList<Contact *> outlookContactResults;

Contact::Contact(int source)
    : source(source), id(QString::number(contactIdCounter.fetch_add(1) + 1))
{
}

Contact::~Contact()
{
    qDeleteAll(phones);
}

bool Contact::addPhone(const QString &text)
{
    auto *number = new i18n::phonenumbers::PhoneNumber;
    if (!PeltoUtil::isValidPhoneNumber(text, number)) {
        delete number;
        return false;
    }
    phones.append(number);
    return true;
}

int countImportedContacts(int source)
{
    int n = 0;
    for (const Contact *contact : qAsConst(importedContacts))
        n += contact->source == source ? 1 : 0;
    return n;
}

void removeImportedContacts(int source)
{
    for (auto it = importedContacts.begin(); it != importedContacts.end();) {
        if ((*it)->source == source) {
            delete *it;
            it = importedContacts.erase(it);
        } else {
            ++it;
        }
    }
}

void clearImportedContacts()
{
    qDeleteAll(importedContacts);
    importedContacts.clear();
}

void onImportedContactsEmpty() {}

void clearGoogleContactResults()
{
    qDeleteAll(googleContactResults);
    googleContactResults.clear();
}
