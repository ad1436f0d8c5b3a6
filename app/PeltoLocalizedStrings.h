#ifndef PELTOLOCALIZEDSTRINGS_H
#define PELTOLOCALIZEDSTRINGS_H

#include <QObject>
#include <QString>

// Short translated words used to build durations, expiry texts and dates.
//
// Threads: the one process-wide instance is built before main() and set by
// translate() in the GUI thread at start-up, before any other thread of ours
// runs; after that every thread only reads it. A QObject only for its
// translation context.
class PeltoLocalizedStrings : public QObject
{
    Q_OBJECT
public:
    PeltoLocalizedStrings();

    // Sets every word again from the translators now installed. The one
    // process-wide instance is built before any translator exists, so start-up
    // calls this once its translators are in place.
    void translate();

    QString ok;
    QString ten;
    QString sixty;
    QString one;
    QString day;
    QString days;
    QString hour;
    QString hours;
    QString minute;
    QString minutes;
    QString sec;
    QString second;
    QString seconds;
    QString yesterday;
    QString today;
    QString attachmentHint;
};

#endif
