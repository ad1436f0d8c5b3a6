/*
 * Hands X, the operator and Y, in that order, to compareWords() and returns its answer as the
 * result of the command.
 */
#include "script/PeltoTest.h"

#include "script/PeltoScriptArithmetic.h"

PeltoTest::PeltoTest()
    : PeltoScriptCommand(QStringLiteral("test"), PeltoScriptCommand::LoggedOut, 3, QStringLiteral("sss"))
{
}

QString PeltoTest::help()
{
    return QStringLiteral("test X {<|<=|>|>=|==|!=} Y");
}

bool PeltoTest::execute(QStringList words, bool lastResult)
{
    Q_UNUSED(lastResult)
    return PeltoScriptArithmetic::compareWords(words.at(1), words.at(2), words.at(3));
}
