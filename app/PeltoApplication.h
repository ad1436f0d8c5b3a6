#ifndef PELTOAPPLICATION_H
#define PELTOAPPLICATION_H

#include "app/PeltoSingleApplication.h"

// The application object: one per process, made by main() and never deleted.
// Lives in the GUI thread, where its signals are emitted; other threads use it
// only through queued calls.
class PeltoApplication : public PeltoSingleApplication
{
    Q_OBJECT
public:
    PeltoApplication(int &argc, char **argv, bool gui);
    ~PeltoApplication() override;

signals:
    void dockIconClicked();

public slots:
    void dockClickHandler();
};

#endif
