// Built with imports.
#include "peltoMain.h"

void peltoMain::finderStart()
{
}

void peltoMain::finderDone(PeltoService *)
{
}

// The flag is dropped, so true and false end the same way: no setting is written here and no
// contact request is submitted.
void peltoMain::setContacts(bool)
{
}

void peltoMain::setGoogleContacts(bool)
{
}

void peltoMain::setYahooContacts(bool)
{
}

void peltoMain::setOutlookContacts(bool)
{
}

void peltoMain::googleContactsDone(PeltoService *)
{
}

void peltoMain::yahooContactsDone(PeltoService *)
{
}

void peltoMain::outlookContactsDone(PeltoService *)
{
}

void peltoMain::getPluginContactsDone(PeltoService *)
{
}
