#ifndef PELTOMAILLINK_H
#define PELTOMAILLINK_H

#include <QByteArray>
#include <QString>
#include <QUrl>

// The "mailto:%1?subject=%2&body=%3" link handed to the user's mail program.
// Recipient, subject and body are each percent-encoded, so a "?", "&" or "#"
// in any of them stays text and cannot add headers, recipients or
// attachments to the mail. Any thread.
inline QUrl peltoMailLink(const QString &to, const QString &subject, const QString &body)
{
    const QString link = QStringLiteral("mailto:%1?subject=%2&body=%3")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(to, "@")),
                                  QString::fromLatin1(QUrl::toPercentEncoding(subject)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(body)));
    return QUrl::fromEncoded(link.toLatin1(), QUrl::StrictMode);
}

#endif
