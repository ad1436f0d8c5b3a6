/*
 * Lower-cases the input in place and accepts it; the cursor position is untouched.
 */
#include "peltowidgets/PeltoLowercaseValidator.h"

PeltoLowercaseValidator::PeltoLowercaseValidator(QObject *parent)
    : QValidator(parent)
{
}

QValidator::State PeltoLowercaseValidator::validate(QString &input, int &) const
{
    input = input.toLower();
    return Acceptable;
}
