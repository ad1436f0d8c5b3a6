/*
 * Converts JSON to BSON and back through libbson. The two text functions do the work, and the
 * QJsonDocument forms only render or parse text around them. A failure shows only as an empty or
 * null result, so the parser's error detail is dropped.
 */
#include "app/PeltoBson.h"

#include <bson/bson.h>

QByteArray jsonTextToBson(const QString &json)
{
    const QByteArray text = json.toLocal8Bit();
    bson_error_t error;
    bson_t *doc = bson_new_from_json(reinterpret_cast<const uint8_t *>(text.constData()),
                                     text.size(), &error);
    if (!doc)
        return QByteArray();
    // The bytes belong to doc, so they are copied out before bson_destroy frees them.
    QByteArray bytes(reinterpret_cast<const char *>(bson_get_data(doc)), int(doc->len));
    bson_destroy(doc);
    return bytes;
}

QByteArray jsonDocumentToBson(const QJsonDocument &json)
{
    return jsonTextToBson(QString::fromUtf8(json.toJson(QJsonDocument::Indented)));
}

QString bsonToJsonText(const QByteArray &bson)
{
    if (bson.isEmpty())
        return QString();
    bson_t doc;
    // doc borrows the buffer instead of copying it, so bson must outlive it and no bson_destroy is
    // needed.
    if (!bson_init_static(&doc, reinterpret_cast<const uint8_t *>(bson.constData()),
                          size_t(bson.size())))
        return QString();
    // bson_init_static checks only the outer frame; the walk below checks
    // every element before anything is rendered.
    size_t offset = 0;
    if (!bson_validate(&doc, BSON_VALIDATE_NONE, &offset))
        return QString();
    size_t length = 0;
    char *text = bson_as_relaxed_extended_json(&doc, &length);
    if (!text)
        return QString();
    QString result = QString::fromUtf8(text, int(length));
    bson_free(text);
    return result;
}

QJsonDocument bsonToJsonDocument(const QByteArray &bson)
{
    const QString text = bsonToJsonText(bson);
    if (text.isEmpty())
        return QJsonDocument();
    return QJsonDocument::fromJson(text.toUtf8());
}
