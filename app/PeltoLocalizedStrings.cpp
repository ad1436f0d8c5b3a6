/*
 * Fills the shared words through tr(), so each call of translate() replaces them with what the
 * translators installed at that moment give.
 */
#include "app/PeltoLocalizedStrings.h"

PeltoLocalizedStrings::PeltoLocalizedStrings()
    : QObject(nullptr)
{
    // With no translator installed yet, this leaves the source texts.
    translate();
}

void PeltoLocalizedStrings::translate()
{
    ok = tr("OK");
    ten = tr("ten");
    sixty = tr("sixty");
    one = tr("one");
    day = tr("day");
    days = tr("days");
    hour = tr("hour");
    hours = tr("hours");
    minute = tr("minute");
    minutes = tr("minutes");
    sec = tr("sec");
    second = tr("second");
    seconds = tr("seconds");
    yesterday = tr("Yesterday");
    today = tr("Today");
    attachmentHint = tr("Click and hold attachment to view.");
}
