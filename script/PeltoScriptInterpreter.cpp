/*
 * Reads script lines from the console, a script file or a recorded loop body and runs them. A line
 * is cut into words, the keywords for blocks, loops, history and nested scripts are handled by the
 * invocation, and the rest is expanded and run as a table command or, if there is none of that
 * name, as a script file. One boolean, the last result, passes from line to line and steers
 * "iftrue" and "while". Script files and loop replays each get an invocation of their own, but
 * only a file gets a new variable scope.
 */
#include "script/PeltoScriptInterpreter.h"

#include "script/PeltoScriptCommand.h"
#include "script/PeltoScriptDynamic.h"
#include "script/PeltoScriptGlobals.h"
#include "script/PeltoScriptRun.h"
#include "script/ScriptConsoleState.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// White space outside double quotes.
const QRegularExpression &wordSeparator()
{
    // The lookahead accepts white space followed by an even number of quotes. In `print "a b" c`
    // the first blank has two quotes after it and the last has none, so both split; the one inside
    // the quotes has one and does not.
    static const QRegularExpression separator(QStringLiteral("\\s+(?=([^\"]*\"[^\"]*\")*[^\"]*$)"));
    return separator;
}

const QRegularExpression &whiteSpace()
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return space;
}

// Set by "return" so that the invocation that recorded a loop ends too.
bool returnFlag = false;

bool isReference(const QString &word)
{
    // At least one character must stand inside: "$()" has size 3 and stays plain text.
    return word.size() > 3 && word.startsWith(QLatin1String("$(")) && word.endsWith(QLatin1Char(')'));
}

QString referenceInner(const QString &word)
{
    // Cuts off "$(" and ")": "$(abc)" has 6 characters, and mid(2, 3) gives "abc".
    return word.mid(2, word.size() - 3);
}

// A script argument number or a variable's display value.
QString resolveReference(const QString &name, const QStringList &arguments)
{
    // A name that reads as an integer is an argument number and never a variable. With two
    // arguments, "2" gives the second, while "0" and "3" give "<null>".
    bool isNumber = false;
    const int n = name.toInt(&isNumber, 10);
    if (isNumber)
        return n >= 1 && n <= arguments.size() ? arguments.at(n - 1) : QStringLiteral("<null>");
    // The "$" may be left out, so "$(path)" and "$($path)" both read the variable "$path".
    const QString variable = name.startsWith(QLatin1Char('$')) ? name : QLatin1Char('$') + name;
    refreshDynamicVariables();
    return scriptVariables.displayValue(variable);
}

// Script arguments from the words from `first` on: quoted words as they are,
// others expanded and split again, blank parts dropped.
QStringList scriptArguments(const QStringList &words, const QList<bool> &quoted, int first,
                            bool lastResult, const QStringList &arguments)
{
    QStringList result;
    for (int i = first; i < words.size(); ++i) {
        // Quoted words were expanded when the line was split and stay one argument, even an empty
        // one. An unquoted reference whose value is "a b" becomes two arguments.
        if (quoted.value(i)) {
            result.append(words.at(i));
            continue;
        }
        const QStringList parts = expandWord(words.at(i), lastResult, arguments)
                                      .split(wordSeparator(), Qt::KeepEmptyParts);
        for (const QString &part : parts) {
            if (!part.trimmed().isEmpty())
                result.append(part);
        }
    }
    return result;
}

QString locateScript(const QString &path)
{
    // The path as given comes first; after that the entries of "$path" are tried from left to
    // right, and the first one that holds the file wins.
    if (QFileInfo(path).isFile())
        return path;
    const QString searchPath = scriptVariables.displayValue(QStringLiteral("$path"));
    if (searchPath.isEmpty())
        return QString();
    const QStringList entries = searchPath.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    for (const QString &entry : entries) {
        const QString candidate = entry + QLatin1Char('/') + path;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

// Runs the script file; reports a file that is missing (with `missingText`),
// unreadable, or nested too deep, at the current position.
bool runScriptFileReporting(const QString &path, bool lastResult, const QStringList &arguments,
                            const QString &missingText)
{
    const QString found = locateScript(path);
    if (found.isEmpty()) {
        scriptRun.error(missingText + path);
        return false;
    }
    // Each nested script recurses through the interpreter, so without a limit a script that runs
    // itself would exhaust the stack.
    if (scriptRun.nesting >= PeltoScriptRun::nestingLimit) {
        scriptRun.error(QStringLiteral("scripts nested deeper than %1: ").arg(PeltoScriptRun::nestingLimit) + path);
        return false;
    }
    QFile file(found);
    if (!file.open(QIODevice::ReadOnly)) {
        scriptRun.error(QStringLiteral("cannot read script file: ") + path);
        return false;
    }
    QTextStream stream(&file);
    // The nesting count and the scope are raised and lowered in pairs; a return added in between
    // would have to undo both. The arguments were expanded before this point, so they come from
    // the caller's scope.
    ++scriptRun.nesting;
    scriptVariables.pushScope();
    const bool result = interpretScript(false, stream, lastResult, arguments, found);
    file.close();
    scriptVariables.popScope();
    --scriptRun.nesting;
    // A "return" ends the script file it stands in, not its caller's loop.
    returnFlag = false;
    return result;
}

// One invocation of the interpreter over one stream.
class Invocation
{
public:
    Invocation(bool interactive, QTextStream &input, bool lastResult, const QStringList &arguments,
               const QString &source, const QList<int> *lineMap)
        : interactive(interactive), input(input), last(lastResult), arguments(arguments),
          source(source), lineMap(lineMap)
    {
    }

    bool run();

private:
    // Next: the line is dealt with. Return: this invocation ends. Command: the line is no keyword
    // and is still to be executed.
    enum class Flow { Next, Return, Command };

    int lineNumber() const { return lineMap ? lineMap->value(lineIndex - 1) : lineIndex; }
    void rewind();
    bool record(const QString &first, const QString &line);
    bool goesOnInsideIf(const QString &first);
    bool recall(QString *line, QStringList *words, QList<bool> *quoted);
    Flow control(const QString &line, const QStringList &words, const QList<bool> &quoted);
    Flow returnLine(const QStringList &words);
    Flow loopLine(const QString &first);
    void appendLoopLine(const QString &line, int number);
    void reportHistory();
    void reportOpenBlocks();

    const bool interactive;
    // The stream and the arguments are held by reference and must outlive the invocation.
    QTextStream &input;
    bool last;
    const QStringList &arguments;
    const QString source;
    const QList<int> *lineMap; // source line of each replayed line; null for a file or stdin
    int lineIndex = 0;

    QStringList history;
    // Results of the open "iftrue" blocks, innermost last. This list, conditionLines and ifDepth
    // grow and shrink together.
    QList<bool> conditions;
    QList<int> conditionLines;
    int ifDepth = 0;
    // Blocks opened inside a skipped block; they have no entry in `conditions`.
    int skipDepth = 0;
    QString loopText;
    QList<int> loopLines;
    // Above 0 while a loop body is being recorded; nested loops add to it.
    int recordingDepth = 0;
    int loopStartLine = 0;
    // Set when a "while" line is passed with a true result; before that, "break", "continue" and
    // "endwhile" are treated as command names.
    bool inLoop = false;
};

bool Invocation::run()
{
    for (;;) {
        if (scriptRun.shouldStop())
            return last;
        QString line = input.readLine();
        // A null line is the end of the input; a blank line is not null and is skipped below.
        if (line.isNull())
            break;
        ++lineIndex;
        QStringList words;
        QList<bool> quoted;
        splitScriptLine(line, last, arguments, &words, &quoted);
        if (words.isEmpty() || words.first().isEmpty() || words.first().startsWith(QLatin1Char('#')))
            continue;
        const QString first = words.first();
        // Recording comes before the block, recall and keyword steps, so the body is stored
        // without being acted on. The raw line is kept, and its references are expanded afresh on
        // every pass.
        if (recordingDepth > 0) {
            if (record(first, line))
                return last;
            continue;
        }
        if (ifDepth > 0 && !goesOnInsideIf(first))
            continue;
        if (first.startsWith(QLatin1Char('!')) && !recall(&line, &words, &quoted))
            continue;
        // Must precede the keywords and commands: errors reported without a position of their own
        // use this one, and a nested script has moved it by the time it ends.
        scriptRun.setPosition(source, lineNumber());
        const Flow flow = control(line, words, quoted);
        if (flow == Flow::Return)
            return last;
        if (flow == Flow::Command) {
            last = executeScriptLine(words, quoted, last, arguments);
            // After a recall `line` holds the recalled text, so the history stores the command
            // itself and not "!!".
            history.append(line.trimmed());
        }
    }
    reportOpenBlocks();
    return last;
}

void Invocation::rewind()
{
    input.seek(0);
    // Goes back together with the stream, or the second pass would index past the end of the
    // recorded line numbers.
    lineIndex = 0;
}

void Invocation::appendLoopLine(const QString &line, int number)
{
    loopText += line + QLatin1Char('\n');
    loopLines.append(number);
}

// Records a loop body line; at the matching "endwhile" replays the body.
// True when a "return" inside the body ends this invocation too.
bool Invocation::record(const QString &first, const QString &line)
{
    // Inside a replay lineNumber() already gives the source line, so a nested loop records source
    // lines as well.
    appendLoopLine(line, lineNumber());
    if (first == QLatin1String("whiletrue")) {
        ++recordingDepth;
        return false;
    }
    // For a loop within a loop the depth runs 1, 2, 1, 0, and only the 0 starts the replay. The
    // inner loop is still plain text then and is recorded again by the replaying invocation.
    if (first != QLatin1String("endwhile") || --recordingDepth > 0)
        return false;
    QString body = loopText;
    const QList<int> bodyLines = loopLines;
    QTextStream replay(&body, QIODevice::ReadOnly);
    // Cleared first, so that a set flag afterwards can only come from a "return" in this body. A
    // "break" or a false result at "while" leaves it unset, and the script goes on after the loop.
    returnFlag = false;
    last = Invocation(false, replay, last, arguments, source, &bodyLines).run();
    return returnFlag;
}

// Inside open "iftrue" blocks: whether the line goes on to be run.
bool Invocation::goesOnInsideIf(const QString &first)
{
    if (first == QLatin1String("endif")) {
        // The inner skipped blocks are closed first: after a false "iftrue" with another one
        // inside, the first "endif" takes skipDepth from 1 to 0 and the second closes the outer
        // block.
        if (skipDepth > 0) {
            --skipDepth;
        } else {
            --ifDepth;
            conditions.removeLast();
            conditionLines.removeLast();
        }
        return false;
    }
    if (first == QLatin1String("endwhile"))
        return false;
    // Needs at least one open block; the caller tests ifDepth before it calls.
    if (!conditions.last()) {
        if (first == QLatin1String("iftrue"))
            ++skipDepth;
        return false;
    }
    return true;
}

// "!!" and "!N" replace the line by a history entry; false drops the line.
bool Invocation::recall(QString *line, QStringList *words, QList<bool> *quoted)
{
    const QString first = words->first();
    // A lone "!", a number outside the history and a word that is no number all drop the line
    // without a message, and the last result stays as it was.
    if (first.size() == 1)
        return false;
    QString recalled;
    if (first.at(1) == QLatin1Char('!')) {
        if (history.isEmpty())
            return false;
        recalled = history.last();
    } else {
        bool isNumber = false;
        const int n = first.mid(1).toInt(&isNumber, 10);
        if (!isNumber || n < 1 || n > history.size())
            return false;
        recalled = history.at(n - 1);
    }
    *line = recalled;
    // splitScriptLine appends, so the words of the "!" line have to go first. References in the
    // recalled line get their present values, not those of the first run.
    words->clear();
    quoted->clear();
    splitScriptLine(recalled, last, arguments, words, quoted);
    return !words->isEmpty() && !words->first().isEmpty();
}

Invocation::Flow Invocation::control(const QString &line, const QStringList &words,
                                     const QList<bool> &quoted)
{
    const QString &first = words.first();
    if (first == QLatin1String("history")) {
        // Printed before the line itself is added, so the listing does not contain the "history"
        // that asked for it.
        reportHistory();
        history.append(line.trimmed());
        return Flow::Next;
    }
    if (first == QLatin1String("return"))
        return returnLine(words);
    if (first == QLatin1String("script")) {
        if (words.size() < 2)
            return Flow::Next;
        const QString name = expandWord(words.at(1), last, arguments);
        last = runScriptFile(name, last, scriptArguments(words, quoted, 2, last, arguments));
        history.append(line.trimmed());
        return Flow::Next;
    }
    if (first == QLatin1String("iftrue")) {
        ++ifDepth;
        // The result is kept as it is now, so commands inside the block may change `last` without
        // affecting which lines run.
        conditions.append(last);
        conditionLines.append(lineNumber());
        return Flow::Next;
    }
    return loopLine(first);
}

// "return": ends the process when typed, else this invocation with the
// result its one word gives (true, false, 1 or 0 in any case).
Invocation::Flow Invocation::returnLine(const QStringList &words)
{
    if (interactive) {
        scriptRun.requestEnd();
        return Flow::Return;
    }
    // With any other word, or another number of words, the last result is passed on unchanged.
    if (words.size() == 2) {
        const QString word = expandWord(words.at(1), last, arguments).toLower();
        if (word == QLatin1String("true") || word == QLatin1String("1"))
            last = true;
        else if (word == QLatin1String("false") || word == QLatin1String("0"))
            last = false;
    }
    returnFlag = true;
    return Flow::Return;
}

// The loop keywords; "break", "continue" and "endwhile" only inside a replay.
Invocation::Flow Invocation::loopLine(const QString &first)
{
    if (first == QLatin1String("whiletrue")) {
        loopText.clear();
        loopLines.clear();
        loopStartLine = lineNumber();
        // The recorded body starts with "while" in place of "whiletrue": the replay tests the last
        // result there on each pass instead of recording the loop again.
        appendLoopLine(QStringLiteral("while"), loopStartLine);
        recordingDepth = 1;
        return Flow::Next;
    }
    if (first == QLatin1String("while")) {
        // A false result ends the replay, on the first pass as well, so the body may not run at
        // all.
        if (!last)
            return Flow::Return;
        inLoop = true;
        return Flow::Next;
    }
    if (!inLoop)
        return Flow::Command;
    if (first == QLatin1String("break"))
        return Flow::Return;
    if (first == QLatin1String("continue")) {
        rewind();
        // "continue" may stand inside open blocks whose "endif" is now jumped over, so their state
        // is dropped. "endwhile" needs no such step, since it gets here only when no block is
        // open.
        skipDepth = 0;
        ifDepth = 0;
        conditions.clear();
        conditionLines.clear();
        return Flow::Next;
    }
    if (first == QLatin1String("endwhile")) {
        rewind();
        return Flow::Next;
    }
    return Flow::Command;
}

void Invocation::reportHistory()
{
    // Numbered from 1, the numbers that "!N" takes.
    for (int i = 0; i < history.size(); ++i)
        scriptRun.print(QStringLiteral("%1 %2").arg(i + 1, 4).arg(history.at(i)));
}

// Blocks still open when a file or standard input ends are errors; a loop
// replay ends early by design and reports nothing.
void Invocation::reportOpenBlocks()
{
    if (lineMap)
        return;
    if (recordingDepth > 0)
        scriptRun.error(source, loopStartLine, QStringLiteral("whiletrue without endwhile"));
    // The first entry is the outermost block still open.
    if (ifDepth > 0)
        scriptRun.error(source, conditionLines.first(), QStringLiteral("iftrue without endif"));
}

} // namespace

bool interpretScript(bool interactive, QTextStream &input, bool lastResult,
                     const QStringList &arguments, const QString &source)
{
    return Invocation(interactive, input, lastResult, arguments, source, nullptr).run();
}

bool runScriptFile(const QString &path, bool lastResult, const QStringList &arguments)
{
    return runScriptFileReporting(path, lastResult, arguments, QStringLiteral("no such script file: "));
}

bool executeScriptLine(const QStringList &words, const QList<bool> &quoted, bool lastResult,
                       const QStringList &arguments)
{
    QStringList expanded;
    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (word.isEmpty())
            continue;
        // Tested before expansion, so an unquoted reference whose value starts with "#" does not
        // cut the line short.
        if (word.startsWith(QLatin1Char('#')))
            break;
        expanded.append(quoted.value(i) ? word : expandWord(word, lastResult, arguments));
    }
    if (expanded.isEmpty())
        return lastResult;
    PeltoScriptCommand *command = scriptCommandTable.value(expanded.first());
    // The original words go on, not the expanded ones: `quoted` matches them index by index, and
    // scriptArguments does its own expanding and splitting.
    if (!command)
        return runScriptCommand(words, quoted, lastResult, arguments);
    const QString reason = command->refusal(expanded);
    if (!reason.isEmpty()) {
        command->refused(expanded, reason);
        return false;
    }
    // The check comes before the wait, so commands cannot rely on the checked positions still
    // being right. An end may also be requested during the wait, which is why it is tested before
    // the command runs.
    waitWhilePending();
    if (scriptRun.endRequested())
        return false;
    return command->execute(expanded, lastResult);
}

bool runScriptCommand(const QStringList &words, const QList<bool> &quoted, bool lastResult,
                      const QStringList &arguments)
{
    const QStringList scriptArgs = scriptArguments(words, quoted, 1, lastResult, arguments);
    return runScriptFileReporting(words.first(), lastResult, scriptArgs,
                                  QStringLiteral("unknown command or script: "));
}

QString expandWord(const QString &word, bool lastResult, const QStringList &arguments)
{
    // Only a word that is a reference as a whole is expanded; "a$(b)" stays as it is.
    return isReference(word) ? evaluateReference(referenceInner(word), lastResult, arguments) : word;
}

QString expandQuoted(const QString &text, bool lastResult, const QStringList &arguments)
{
    // Each run of white space comes out as one blank, and a leading one survives as an empty first
    // part: " a  b" becomes " a b".
    QStringList parts = text.split(whiteSpace(), Qt::KeepEmptyParts);
    for (QString &part : parts)
        part = expandWord(part, lastResult, arguments);
    return parts.join(QLatin1Char(' '));
}

// References nest ("$($(n))"): peeled without recursion, so a long line
// cannot exhaust the stack; each outer level then names what the inner gave.
QString evaluateReference(const QString &text, bool lastResult, const QStringList &arguments)
{
    QString inner = text;
    int levels = 0;
    // For the word "$($(n))" the text here is "$(n)": one level is peeled, "n" is looked up, and
    // if its value is "2" the loop at the end gives the second argument.
    while (isReference(inner)) {
        inner = referenceInner(inner);
        ++levels;
    }
    QString value;
    if (inner == QLatin1String("#")) {
        value = QString::number(arguments.size());
    } else if (inner == QLatin1String("?")) {
        value = lastResult ? QStringLiteral("1") : QStringLiteral("0");
    } else if (inner == QLatin1String("*")) {
        // The value starts with a blank: "a" and "b" give " a b". When it is passed on to a
        // script, the blank part is dropped in the split.
        for (const QString &argument : arguments)
            value += QLatin1Char(' ') + argument;
    } else {
        value = resolveReference(inner, arguments);
    }
    for (int i = 0; i < levels; ++i)
        value = resolveReference(value, arguments);
    return value;
}

void splitScriptLine(const QString &line, bool lastResult, const QStringList &arguments,
                     QStringList *words, QList<bool> *quoted)
{
    QStringList parts = line.split(wordSeparator(), Qt::KeepEmptyParts);
    // White space at the start of the line leaves an empty first part, which would hide the
    // command name.
    while (!parts.isEmpty() && parts.first().isEmpty())
        parts.removeFirst();
    for (const QString &part : qAsConst(parts)) {
        // The size test keeps a single quote character from counting as both the opening and the
        // closing one.
        const bool isQuoted = part.size() >= 2 && part.startsWith(QLatin1Char('"'))
                              && part.endsWith(QLatin1Char('"'));
        words->append(isQuoted ? expandQuoted(part.mid(1, part.size() - 2), lastResult, arguments) : part);
        // One flag for each word, in the same order; the callers rely on equal indexes.
        quoted->append(isQuoted);
    }
}
