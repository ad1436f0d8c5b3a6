#pragma once

#include <QObject>
#include <QString>

// Looks up declaration blocks of the application style sheet by plain text,
// for widgets that switch looks at run time by installing a block as their
// own style sheet. Rules such as "PeltoLineEdit#NickNameEdit#hover" exist in
// the sheet only to be found here: Qt never matches a second "#" part.
//
// Static only; GUI thread (it reads QApplication::styleSheet()).
class PeltoStyle : public QObject
{
    Q_OBJECT

public:
    PeltoStyle() = default;

    // The text between the first "{" after the first occurrence of the
    // selector and the next "}", untrimmed; empty when there is none. The
    // first occurrence wins, so the built-in sheet shadows the plug-in sheet
    // that follows it. An empty sheet means the application's.
    static QString styleBlock(const QString &selector, QString sheet = QString());
};
