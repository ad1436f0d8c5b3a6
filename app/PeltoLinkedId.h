#ifndef PELTOLINKEDID_H
#define PELTOLINKEDID_H

#include <QString>
#include <QtGlobal>

// A phone number or e-mail address linked to the account.
struct PeltoLinkedId
{
    QString text;
    qint32 kind = 1;        // 1 e-mail, 2 phone
    bool confirmed = false; // shown as "awaiting confirmation" while false
};

#endif
