#ifndef PELTOSCRIPTVARIABLE_H
#define PELTOSCRIPTVARIABLE_H

#include <QString>

// One named script variable: a typed text value. Used by the console thread
// only.
class PeltoScriptVariable
{
public:
    enum Type { Number = 0, Text = 1, Mistyped = 2 };
    enum Kind { Plain = 0, Dynamic = 1, ClockSeconds = 2, ClockMilliseconds = 3 };

    PeltoScriptVariable(const QString &value, Type type, Kind kind);

    // Type number, the decimal text of n.
    void setNumber(qint32 n);
    // Type text.
    void setText(const QString &t);
    // Type number when t reads as a decimal 32-bit integer, else text; the
    // value is t unchanged.
    void setValue(const QString &t);
    // Only when t reads as an integer: type number, value t.
    void setNumberText(const QString &t);

    bool isClock() const { return kind == ClockSeconds || kind == ClockMilliseconds; }

    // Whether the text reads as a decimal 32-bit integer; its value in *n.
    static bool readsAsNumber(const QString &text, qint32 *n = nullptr);

    QString value;
    Type type;
    Kind kind;
};

#endif
