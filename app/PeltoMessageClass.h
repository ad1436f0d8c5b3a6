#ifndef PELTOMESSAGECLASS_H
#define PELTOMESSAGECLASS_H

#include <QList>
#include <QString>
#include <QtGlobal>

// One record of the message-class table: the kind of message that a type
// text's first two characters select. `minor` 'x' stands for any second
// character.
struct PeltoMessageClass
{
    qint32 kind;
    char major;
    char minor;

    bool operator==(const PeltoMessageClass &other) const
    {
        return kind == other.kind && major == other.major && minor == other.minor;
    }
    bool operator!=(const PeltoMessageClass &other) const { return !(*this == other); }
};

// The seven records, in lookup order: text (0,'1','x'), voice (1,'2','x'),
// key-verification response (2,'3','4'), key-verification request
// (3,'3','x'), (4,'4','x'), screenshot notice (5,'5','x') and the unknown
// class (-1,'x','x'). Built before start-up and never changed afterwards, so
// any thread reads it without a lock. Code compares whole records with these.
const QList<const PeltoMessageClass *> &messageClassTable();

// The first record whose major equals the type's first character and whose
// minor is 'x' or the type's second character (a missing character counts
// as 0); the unknown class when none matches. A copy; any thread.
PeltoMessageClass messageClassOf(const QString &type);

// Table positions of the records the program names.
enum PeltoMessageClassPosition {
    MessageClassText = 0,
    MessageClassVoice = 1,
    MessageClassKeyResponse = 2,
    MessageClassKeyRequest = 3,
    MessageClassFour = 4,
    MessageClassScreenshot = 5,
    MessageClassUnknown = 6
};

#endif
