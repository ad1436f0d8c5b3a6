#ifndef PELTOMANAGER_H
#define PELTOMANAGER_H

#include <QtGlobal>

// Plain base of the background managers that keep a status word of their own
// core calls (the contact, state sync and user key update managers).
//
// Threads: the word follows its owner's rule. A manager whose requests run on
// several threads at once (the contact manager's backup, validator and
// friend-finder requests) writes it only through noteStatus, an atomic store;
// an owner confined to one thread (the message check) uses it as it likes.
class PeltoManager
{
public:
    // Receives the status words of the core calls made for the manager's
    // requests; 1 at construction.
    qint32 managerStatus = 1;

    void noteStatus(qint32 status) { __atomic_store_n(&managerStatus, status, __ATOMIC_RELAXED); }
    qint32 lastStatus() const { return __atomic_load_n(&managerStatus, __ATOMIC_RELAXED); }
};

#endif
