/*
 * Prints a heading for the open conversation and then one line per message, numbered from 0.
 * execute holds the cleanup lock from before the messages are fetched until the last line is
 * printed, because messageLine reads each message through a plain pointer. What a line contains
 * depends on the message's direction, open state and class.
 */
#include "script/PeltoDispConvo.h"

#include "app/PeltoMessageClass.h"
#include "db/PeltoConvo.h"
#include "db/PeltoMessage.h"
#include "db/PeltoUser.h"
#include "script/PeltoScriptRun.h"
#include "script/PeltoScriptServices.h"
#include "script/ScriptConsoleState.h"

#include <QMutexLocker>

namespace {

// What a message shows: incoming ones their time left and open state; the
// content only of outgoing and opened ones.
QString messageLine(int position, PeltoCore::PeltoMessage *message)
{
    QString line = QStringLiteral("%1: %2").arg(position).arg(message->isIncoming() ? QStringLiteral("in")
                                                                                     : QStringLiteral("out"));
    if (message->isIncoming())
        line += QStringLiteral(" state %1 seconds left %2").arg(message->openState()).arg(message->secondsLeft());
    // Stops before any content is read: an incoming message shows its text, audio size or class
    // only in open state 2.
    if (message->isIncoming() && message->openState() != 2)
        return line;
    const PeltoMessageClass entry = messageClassOf(message->shownType());
    if (entry.kind == 0) {
        // Looks at the characters of the type after the first; the attachment count is shown once
        // one of them is not '0'. Type "100" prints only the text, "101" also the count, and a
        // type of one character counts as having none.
        bool none = true;
        for (int i = 1; i < message->type.size(); ++i)
            none = none && message->type.at(i) == QLatin1Char('0');
        line += QStringLiteral(" text \"%1\"").arg(message->bodyText());
        if (!none)
            line += QStringLiteral(" attachments %1").arg(message->attachments().size());
    } else if (entry.kind == 1) {
        // Only the size is printed, since the audio body is binary data.
        line += QStringLiteral(" audio %1 bytes").arg(message->audioBody().size());
    } else {
        line += QStringLiteral(" class %1").arg(message->shownType());
    }
    return line;
}

} // namespace

PeltoDispConvo::PeltoDispConvo()
    : PeltoScriptCommand(QStringLiteral("dispconvo"), PeltoScriptCommand::NeedsOpenConvo, 0, QString())
{
}

QString PeltoDispConvo::help()
{
    return QStringLiteral("display the currently open convo");
}

bool PeltoDispConvo::execute(QStringList words, bool lastResult)
{
    // Expiry cleanups delete messages under this lock: none goes while it is read here.
    QMutexLocker messagesKept(&PeltoCore::PeltoConvo::cleanupLock());
    Q_UNUSED(words)
    Q_UNUSED(lastResult)
    PeltoCore::PeltoConvo *convo = scriptConsoleState.openConvo();
    // May be null, in which case the heading shows "-" as the last user.
    PeltoCore::PeltoUser *last = convo->lastUser(true);
    const QList<PeltoCore::PeltoMessage *> messages = openConvoMessages();
    scriptRun.print(QStringLiteral("convo %1: %2 messages, last user %3")
                        .arg(convo->memberNamesText())
                        .arg(messages.size())
                        .arg(last ? last->displayName() : QStringLiteral("-")));
    for (int i = 0; i < messages.size(); ++i)
        scriptRun.print(messageLine(i, messages.at(i)));
    return true;
}
