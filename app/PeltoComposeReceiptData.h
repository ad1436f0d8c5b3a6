#ifndef PELTOCOMPOSERECEIPTDATA_H
#define PELTOCOMPOSERECEIPTDATA_H

#include <QByteArray>
#include <QString>

// What a message post carries: the encrypted message ("blob", the file part)
// and the core's request text ("json_secure"). Owned by whoever asked the
// compose context for it.
struct PeltoComposeReceiptData
{
    QByteArray blob;
    QString request;
};

#endif
