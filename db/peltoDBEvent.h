#ifndef PELTODBEVENT_H
#define PELTODBEVENT_H

// Told by the store when opening a database changes its layout: true before
// the first change of a run, false after the last. The login and registration
// requests implement it to show a "please wait" box while it lasts.
class peltoDBEvent
{
public:
    virtual ~peltoDBEvent() = default;
    virtual void dbDownloadStarted(bool value) = 0;
};

#endif
