#ifndef PELTOSTATUSSTRINGS_H
#define PELTOSTATUSSTRINGS_H

#include <QObject>
#include <QString>

// The texts of the core library's status codes, translated in this class's
// context.
//
// Threads: a QObject only for its translation context, made on the stack by
// whichever thread wants a text and used there alone.
class PeltoStatusStrings : public QObject
{
    Q_OBJECT
public:
    PeltoStatusStrings() : QObject(nullptr) {}

    // contactEmail is appended to the texts of codes 0 and -8.
    QString text(int code, const QString &contactEmail) const;
};

#endif
