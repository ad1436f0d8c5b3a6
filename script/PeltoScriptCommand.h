#ifndef PELTOSCRIPTCOMMAND_H
#define PELTOSCRIPTCOMMAND_H

#include <QString>
#include <QStringList>

// One console command: its name, the console state it needs and the number
// and kinds of its arguments. Subclasses give the help text and the action.
// Commands live in scriptCommandTable for the whole process and run in the
// console thread.
class PeltoScriptCommand
{
public:
    // State-mask bits.
    enum StateBit {
        LoggedOut = 0x01,       // allowed while logged out
        NeedsConvoList = 0x02,
        NeedsOpenConvo = 0x04,
        NeedsComposing = 0x08,
        RefusedLoggedIn = 0x40,
        NeedsConvoFind = 0x80,
        NeedsUserList = 0x100,
    };
    // Argument count that accepts any number and skips the type check.
    static const qint32 anyArguments = -1;

    PeltoScriptCommand(const QString &name, qint32 stateMask, qint32 argumentCount,
                       const QString &argumentTypes);
    virtual ~PeltoScriptCommand();

    PeltoScriptCommand(const PeltoScriptCommand &) = delete;
    PeltoScriptCommand &operator=(const PeltoScriptCommand &) = delete;

    virtual QString help() = 0;
    // `words` is the expanded line, the command name first.
    virtual bool execute(QStringList words, bool lastResult) = 0;

    // Whether the command may run now with these words.
    bool check(const QStringList &words);
    // Why it may not; empty when it may.
    QString refusal(const QStringList &words);
    // Called instead of execute when the check refused; reports the refusal.
    virtual void refused(const QStringList &words, const QString &reason);

    QString name;
    qint32 stateMask;
    qint32 fixed = 3;
    qint32 argumentCount;
    QString argumentTypes;

private:
    QString stateRefusal() const;
    QString argumentRefusal(const QStringList &words, int position) const;
};

#endif
