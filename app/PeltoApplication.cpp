/*
 * Relays a dock click as the dockIconClicked signal and leaves construction to the base class.
 */
#include "app/PeltoApplication.h"

PeltoApplication::PeltoApplication(int &argc, char **argv, bool gui)
    : PeltoSingleApplication(argc, argv, gui)
{
}

PeltoApplication::~PeltoApplication() = default;

void PeltoApplication::dockClickHandler()
{
    emit dockIconClicked();
}
