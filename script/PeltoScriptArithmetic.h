#ifndef PELTOSCRIPTARITHMETIC_H
#define PELTOSCRIPTARITHMETIC_H

#include <QString>

// The integer arithmetic and comparisons of the script commands: 32 bits,
// wrapping like the machine does, without undefined behaviour.
class PeltoScriptArithmetic
{
public:
    static qint32 add(qint32 x, qint32 y);
    static qint32 subtract(qint32 x, qint32 y);
    static qint32 multiply(qint32 x, qint32 y);

    // "x op y" for the operators <, <=, >, >=, ==, != (1 or 0) and +, -, *, /
    // (division truncates toward zero). False for another operator, a
    // divisor of 0 and the smallest integer divided by -1.
    static bool evaluate(qint32 x, const QString &op, qint32 y, qint32 *result);

    // "x op y" with the comparison operators: numbers when both read as
    // decimal integers, otherwise texts code unit by code unit. False for
    // another operator.
    static bool compareWords(const QString &x, const QString &op, const QString &y);

private:
    // -1, 0 or 1 compared with the operator; false for another operator.
    static bool compareOrder(int order, const QString &op, bool *known);
};

#endif
