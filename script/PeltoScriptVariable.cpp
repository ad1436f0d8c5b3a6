#include "script/PeltoScriptVariable.h"

PeltoScriptVariable::PeltoScriptVariable(const QString &value, Type type, Kind kind)
    : value(value), type(type), kind(kind)
{
}
