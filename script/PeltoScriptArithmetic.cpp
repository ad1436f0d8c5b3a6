/*
 * Does the 32-bit arithmetic and the comparisons of the script commands. Sums, differences and
 * products are computed unsigned, where overflow is defined, and wrap turns them back into signed
 * values. Comparisons are first reduced to an order of -1, 0 or 1, to which compareOrder applies
 * the operator.
 */
#include "script/PeltoScriptArithmetic.h"

#include <limits>

namespace {

// Example: 2147483647 + 1 gives the bits 0x80000000; their complement is 2147483647, so the result
// is -2147483647 - 1 = -2147483648.
qint32 wrap(quint32 bits)
{
    // Two's complement back from the unsigned result, defined for every value.
    return bits <= quint32(std::numeric_limits<qint32>::max())
               ? qint32(bits)
               : -qint32(~bits) - 1;
}

} // namespace

qint32 PeltoScriptArithmetic::add(qint32 x, qint32 y)
{
    return wrap(quint32(x) + quint32(y));
}

qint32 PeltoScriptArithmetic::subtract(qint32 x, qint32 y)
{
    return wrap(quint32(x) - quint32(y));
}

qint32 PeltoScriptArithmetic::multiply(qint32 x, qint32 y)
{
    return wrap(quint32(x) * quint32(y));
}

bool PeltoScriptArithmetic::compareOrder(int order, const QString &op, bool *known)
{
    *known = true;
    if (op == QLatin1String("<"))
        return order < 0;
    if (op == QLatin1String("<="))
        return order <= 0;
    if (op == QLatin1String(">"))
        return order > 0;
    if (op == QLatin1String(">="))
        return order >= 0;
    if (op == QLatin1String("=="))
        return order == 0;
    if (op == QLatin1String("!="))
        return order != 0;
    *known = false;
    return false;
}

bool PeltoScriptArithmetic::evaluate(qint32 x, const QString &op, qint32 y, qint32 *result)
{
    bool known = false;
    // A false comparison and an unknown operator both return false, so `known` decides whether the
    // arithmetic operators are tried.
    const bool comparison = compareOrder(x < y ? -1 : (x > y ? 1 : 0), op, &known);
    if (known) {
        *result = comparison ? 1 : 0;
        return true;
    }
    if (op == QLatin1String("+")) {
        *result = add(x, y);
    } else if (op == QLatin1String("-")) {
        *result = subtract(x, y);
    } else if (op == QLatin1String("*")) {
        *result = multiply(x, y);
    } else if (op == QLatin1String("/")) {
        // Both divisions are undefined in C++; the second would give 2147483648, one more than
        // fits.
        if (y == 0 || (x == std::numeric_limits<qint32>::min() && y == -1))
            return false;
        *result = x / y;
    } else {
        return false;
    }
    return true;
}

bool PeltoScriptArithmetic::compareWords(const QString &x, const QString &op, const QString &y)
{
    bool xIsNumber = false;
    bool yIsNumber = false;
    // Decimals beyond 32 bits do not read as numbers: "3000000000" and "5" are compared as texts,
    // which puts the first one lower.
    const qint32 a = x.toInt(&xIsNumber, 10);
    const qint32 b = y.toInt(&yIsNumber, 10);
    int order = 0;
    if (xIsNumber && yIsNumber)
        order = a < b ? -1 : (a > b ? 1 : 0);
    else
        order = QString::compare(x, y, Qt::CaseSensitive);
    bool known = false;
    return compareOrder(order, op, &known);
}
