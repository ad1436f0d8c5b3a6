#pragma once

// The boxes of key verification on the session screen: how to answer a
// friend's request (video, e-mail or clipboard), the texts of an answer, and
// the notice that one's own request went out. Texts are translated in the
// session screen's context.
//
// GUI thread only.

#include <QString>

class QWidget;

class PeltoKeyRequestDialog
{
public:
    // The answers of choose(); NoAnswer when the box closed without one.
    enum Answer { NoAnswer = -1, VideoAnswer = 1, EmailAnswer = 2, ClipboardAnswer = 3 };

    static QString title();
    // The answer's body: ownName's key (the answerer's own) for friendName.
    static QString body(const QString &ownName, const QString &friendName, const QString &key);
    // Asks how to answer; the video answer is offered only when asked for.
    static int choose(QWidget *parent, bool offerVideo);
    // "Key Validation Request Sent" with the receiver's name as plain text.
    static void showRequestSent(QWidget *parent, const QString &receiver);
    static QString requestSentText(const QString &receiver);
};
