/*
 * Looks script variables up by name in a global map and a current scope, with older scopes stacked
 * in savedScopes; all three hold owned raw pointers. Reads and writes by name go through find(),
 * so a global hides a current variable of the same name. Setting an unknown name creates it in the
 * current scope, while reading one does not. A numberValue() or textValue() read of the wrong type
 * also writes: it retags the variable as Mistyped. pushScope() and popScope() bracket a nested
 * scope and move whole maps of pointers, not the variables themselves.
 */
#include "script/PeltoScriptVariables.h"

#include "app/PeltoAppClock.h"
#include "script/PeltoScriptVariable.h"

#include <QDateTime>
#include <QTime>

const char *const PeltoScriptVariables::passwordMask = "********";

PeltoScriptVariables::PeltoScriptVariables()
{
    // The two clock variables read the time of day whenever they are read.
    current.insert(QStringLiteral("$secs"),
                   new PeltoScriptVariable(QString(), PeltoScriptVariable::Number,
                                           PeltoScriptVariable::ClockSeconds));
    current.insert(QStringLiteral("$msecs"),
                   new PeltoScriptVariable(QString(), PeltoScriptVariable::Number,
                                           PeltoScriptVariable::ClockMilliseconds));
}

PeltoScriptVariables::~PeltoScriptVariables()
{
    qDeleteAll(current);
    qDeleteAll(global);
    for (const Scope &scope : qAsConst(savedScopes))
        qDeleteAll(scope);
}

PeltoScriptVariable *PeltoScriptVariables::find(const QString &name, bool create)
{
    if (PeltoScriptVariable *variable = global.value(name))
        return variable;
    if (PeltoScriptVariable *variable = current.value(name))
        return variable;
    if (!create)
        return nullptr;
    auto *variable = new PeltoScriptVariable(QString(), PeltoScriptVariable::Text,
                                             PeltoScriptVariable::Plain);
    current.insert(name, variable);
    return variable;
}

void PeltoScriptVariables::setNumber(const QString &name, qint32 n)
{
    find(name, true)->setNumber(n);
}

void PeltoScriptVariables::setText(const QString &name, const QString &text)
{
    find(name, true)->setText(text);
}

qint32 PeltoScriptVariables::clockMilliseconds()
{
    // The machine's local time of day, to the millisecond, for scripts that
    // time their own steps: never set against a server time. The second is
    // the program's reading, which a test moves; only its fraction comes from
    // the system's clock, read between two equal readings so it belongs to it.
    qint64 seconds = 0;
    qint64 systemMs = 0;
    do {
        seconds = currentUnixTime();
        systemMs = QDateTime::currentMSecsSinceEpoch();
    } while (currentUnixTime() != seconds);
    // For example, a program reading of 5000 and a system time of 1700000000250 ms give 5000 *
    // 1000 + 250 = 5000250 ms, which is then turned into local time.
    const QTime now = QDateTime::fromMSecsSinceEpoch(seconds * 1000 + systemMs % 1000).time();
    return now.isValid() ? now.msecsSinceStartOfDay() : 0;
}

qint32 PeltoScriptVariables::clockValue(const PeltoScriptVariable *variable) const
{
    const qint32 ms = clockMilliseconds();
    // A day ends at 86399999 ms, which fits qint32; 3723450 ms reads as 3723 seconds.
    return variable->kind == PeltoScriptVariable::ClockSeconds ? ms / 1000 : ms;
}

qint32 PeltoScriptVariables::numberValue(const QString &name)
{
    PeltoScriptVariable *variable = find(name, false);
    if (!variable)
        return 0;
    if (variable->type != PeltoScriptVariable::Number) {
        // The tag stays, so later number reads give -1 too, until a setter stores a type again.
        variable->type = PeltoScriptVariable::Mistyped;
        return -1;
    }
    if (variable->isClock())
        return clockValue(variable);
    return variable->value.toInt();
}

QString PeltoScriptVariables::textValue(const QString &name)
{
    PeltoScriptVariable *variable = find(name, false);
    if (!variable)
        return QString();
    if (variable->type == PeltoScriptVariable::Number) {
        variable->type = PeltoScriptVariable::Mistyped;
        return QString();
    }
    return variable->value;
}

QString PeltoScriptVariables::displayValue(const QString &name)
{
    PeltoScriptVariable *variable = find(name, false);
    if (!variable)
        return QString();
    // A clock keeps its kind even after a set, so its stored text is not shown: the time is, or -1
    // once its type is no longer Number.
    if (variable->isClock()) {
        if (variable->type != PeltoScriptVariable::Number) {
            variable->type = PeltoScriptVariable::Mistyped;
            return QStringLiteral("-1");
        }
        return QString::number(clockValue(variable));
    }
    return variable->value;
}

void PeltoScriptVariables::exportVariable(const QString &name)
{
    if (global.contains(name))
        return;
    // take() removes the pointer without deleting it, so the variable moves with its value, type
    // and kind and still has one owner.
    PeltoScriptVariable *variable = current.take(name);
    if (!variable)
        variable = new PeltoScriptVariable(QString(), PeltoScriptVariable::Text,
                                           PeltoScriptVariable::Plain);
    global.insert(name, variable);
}

void PeltoScriptVariables::pushScope()
{
    // The list takes over the pointers; clear() then empties the map without deleting what they
    // point to.
    savedScopes.append(current);
    current.clear();
}

bool PeltoScriptVariables::popScope()
{
    if (savedScopes.isEmpty())
        return false;
    // The scope being left is freed before its map is overwritten, or its variables would leak.
    // Pointers that find() returned from it dangle afterwards.
    qDeleteAll(current);
    current = savedScopes.takeLast();
    return true;
}

void PeltoScriptVariables::removeDynamic()
{
    for (auto it = current.begin(); it != current.end();) {
        if (it.value()->kind == PeltoScriptVariable::Dynamic) {
            // The delete needs a valid iterator, so it comes before erase(), which returns the
            // next position.
            delete it.value();
            it = current.erase(it);
        } else {
            ++it;
        }
    }
}

QString PeltoScriptVariables::dumpLine(const QString &name, PeltoScriptVariable *variable)
{
    QString value = variable->isClock() ? displayValue(name) : variable->value;
    // The mask has a fixed length, so it does not show how long the value is; an empty password
    // still shows as empty.
    if (name == QLatin1String("$password") && !value.isEmpty())
        value = QString::fromLatin1(passwordMask);
    return name + QStringLiteral(" = ") + value;
}

QStringList PeltoScriptVariables::dump()
{
    QStringList lines;
    for (auto it = global.cbegin(); it != global.cend(); ++it)
        lines.append(dumpLine(it.key(), it.value()) + QStringLiteral(" (global)"));
    for (auto it = current.cbegin(); it != current.cend(); ++it)
        lines.append(dumpLine(it.key(), it.value()));
    return lines;
}

bool isVariableName(const QString &text)
{
    if (text.size() < 2 || text.at(0) != QLatin1Char('$'))
        return false;
    // A letter beyond U+FFFF takes two QChars, so the pair is joined before the test; the size
    // check keeps at(2) in range.
    if (text.at(1).isHighSurrogate() && text.size() >= 3 && text.at(2).isLowSurrogate())
        return QChar::isLetter(QChar::surrogateToUcs4(text.at(1), text.at(2)));
    return text.at(1).isLetter();
}
