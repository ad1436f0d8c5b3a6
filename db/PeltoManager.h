#ifndef PELTOMANAGER_H
#define PELTOMANAGER_H

#include <QtGlobal>

// Plain base of the background managers that keep a status word of their own
// core calls (the contact, state sync and user key update managers).
class PeltoManager
{
public:
    // Receives the status words of the core calls made for the manager's
    // requests; 1 at construction.
    qint32 managerStatus = 1;
};

#endif
