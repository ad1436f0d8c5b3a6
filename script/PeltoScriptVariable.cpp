/*
 * Keeps a script value as text with a type tag beside it; a setter that accepts its input writes
 * both and leaves the kind alone.
 */
#include "script/PeltoScriptVariable.h"

PeltoScriptVariable::PeltoScriptVariable(const QString &value, Type type, Kind kind)
    : value(value), type(type), kind(kind)
{
}

void PeltoScriptVariable::setNumber(qint32 n)
{
    type = Number;
    value = QString::number(n);
}

void PeltoScriptVariable::setText(const QString &t)
{
    type = Text;
    value = t;
}

void PeltoScriptVariable::setValue(const QString &t)
{
    type = readsAsNumber(t) ? Number : Text;
    value = t;
}

void PeltoScriptVariable::setNumberText(const QString &t)
{
    if (!readsAsNumber(t))
        return;
    type = Number;
    value = t;
}

bool PeltoScriptVariable::readsAsNumber(const QString &text, qint32 *n)
{
    bool ok = false;
    const qint32 number = text.toInt(&ok, 10);
    // On failure *n keeps what the caller had, not the 0 that toInt() returns.
    if (ok && n)
        *n = number;
    return ok;
}
