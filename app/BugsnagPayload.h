#ifndef BUGSNAGPAYLOAD_H
#define BUGSNAGPAYLOAD_H

// The records of one crash report in the crash-report service's JSON notify
// format; Ostrel::Bugsnag builds them and writes them as JSON. Plain values.

#include <QHash>
#include <QList>
#include <QString>

namespace Ostrel {

struct StackFrame
{
    QString file;
    int lineNumber = 0;
    int columnNumber = 0;
    QString method;
    bool inProject = false;
};

struct ExceptionInfo
{
    QString errorClass;
    QString message;
    QList<StackFrame> stacktrace;
};

struct Event
{
    QList<ExceptionInfo> exceptions;
    QString context;
    QString groupingHash;
    QString severity;
    QString userId;
    QString userName;
    QString userEmail;
    QString appVersion;
    QString releaseStage;
    QString osVersion;
    QString hostName;
    // Tab name -> key -> text.
    QHash<QString, QHash<QString, QString>> metaData;
};

struct NotifierInfo
{
    QString name;
    QString version;
    QString url;
};

struct Payload
{
    QString apiKey;
    NotifierInfo notifier;
    QList<Event> events;
};

}  // namespace Ostrel

#endif
