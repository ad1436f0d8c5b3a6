#ifndef PELTOSCRIPTINTERPRETER_H
#define PELTOSCRIPTINTERPRETER_H

#include <QList>
#include <QString>
#include <QStringList>

class QTextStream;

// The script interpreter: lines of text become command executions. Runs in
// the console thread only. The one value that flows from line to line is the
// last result; every function takes it and returns the new one.
//
// `source` names the input in reports ("FILE:LINE: what").

// Reads lines until the stream ends or a line ends the invocation.
bool interpretScript(bool interactive, QTextStream &input, bool lastResult,
                     const QStringList &arguments, const QString &source = QString());

// Finds a script file (as given, else along "$path") and runs it in a scope
// of its own. False when it is not found, cannot be read, or its result is false.
bool runScriptFile(const QString &path, bool lastResult, const QStringList &arguments);

bool executeScriptLine(const QStringList &words, const QList<bool> &quoted, bool lastResult,
                       const QStringList &arguments);
bool runScriptCommand(const QStringList &words, const QList<bool> &quoted, bool lastResult,
                      const QStringList &arguments);

QString expandWord(const QString &word, bool lastResult, const QStringList &arguments);
QString expandQuoted(const QString &text, bool lastResult, const QStringList &arguments);
QString evaluateReference(const QString &text, bool lastResult, const QStringList &arguments);

// Splits a line at white space outside double quotes; quoted words lose their
// quotes, are expanded and marked in `quoted`.
void splitScriptLine(const QString &line, bool lastResult, const QStringList &arguments,
                     QStringList *words, QList<bool> *quoted);

#endif
