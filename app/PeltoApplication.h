#ifndef PELTOAPPLICATION_H
#define PELTOAPPLICATION_H

#include "app/PeltoSingleApplication.h"

// The application object: one per process, made by main() and never deleted.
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
