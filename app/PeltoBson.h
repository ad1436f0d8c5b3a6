#ifndef PELTOBSON_H
#define PELTOBSON_H

// Conversions between JSON and BSON documents.

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

// JSON text (in the local 8-bit encoding) to the bytes of one BSON document;
// text that does not parse gives an empty array.
QByteArray jsonTextToBson(const QString &json);
// The document rendered as indented JSON, then as above.
QByteArray jsonDocumentToBson(const QJsonDocument &json);
// The bytes of one BSON document as JSON text; anything else gives "".
QString bsonToJsonText(const QByteArray &bson);
// As above, parsed; anything else gives a null document.
QJsonDocument bsonToJsonDocument(const QByteArray &bson);

#endif
