/*
 * Makes address-book records numbered from a shared counter; a phone number is kept only if it
 * validates, and the record frees its numbers when destroyed.
 */
#include "contacts/Contact.h"

#include "app/PeltoUtil.h"

#include <phonenumbers/phonenumber.pb.h>

std::atomic<qint32> contactIdCounter{0};

// fetch_add returns the old value, so the first record gets 0 + 1, "1".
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
