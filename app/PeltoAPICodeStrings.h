#ifndef PELTOAPICODESTRINGS_H
#define PELTOAPICODESTRINGS_H

#include <QMap>
#include <QObject>
#include <QString>

// The texts of the messaging server's result codes, translated in this
// class's context when the table is built.
//
// Threads: a QObject only for its translation context; it receives no events.
// The one table is built on first use by whichever thread asks first and is
// only read afterwards, by any thread.
class PeltoAPICodeStrings : private QObject
{
    Q_OBJECT
public:
    // supportEmail is appended to the texts of codes 3, 4 and -33.
    explicit PeltoAPICodeStrings(const QString &supportEmail);

    // The text of code, or unknownText when the table lacks it.
    QString text(int code) const { return codeTexts.value(code, unknownText); }

    QString unknownText;
    QMap<int, QString> codeTexts;
};

#endif
