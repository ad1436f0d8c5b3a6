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

    // The text of code, or unknownText when the table lacks it. Code 9 in a
    // thread whose last request was refused for its time, and could not be
    // corrected, gives the clock text instead.
    QString text(int code) const;

    // A refusal of a request's time that the request framework could not
    // correct, noted in the thread that read it (every request runs in a
    // thread of its own) until that thread's next request. known: the server
    // named its time, and the machine's clock is machineAheadSeconds ahead of
    // it (behind when negative).
    static void noteClockRefusal(bool known, qint64 machineAheadSeconds);
    static void clearClockRefusal();
    // Whether this thread's last request was so refused (its requester tells
    // a clock from a refused password by it).
    static bool clockRefusalNoted();
    // "Your computer's clock is 6 minutes ahead of the server's. ..."
    static QString clockText(bool known, qint64 machineAheadSeconds);

    QString unknownText;
    QMap<int, QString> codeTexts;
};

#endif
