#ifndef PELTOSCRIPTVARIABLE_H
#define PELTOSCRIPTVARIABLE_H

#include <QString>

// One named script variable: a typed text value.
class PeltoScriptVariable
{
public:
    enum Type { Number = 0, Text = 1, Mistyped = 2 };
    enum Kind { Plain = 0, Dynamic = 1, ClockSeconds = 2, ClockMilliseconds = 3 };

    PeltoScriptVariable(const QString &value, Type type, Kind kind);

    QString value;
    Type type;
    Kind kind;
};

#endif
