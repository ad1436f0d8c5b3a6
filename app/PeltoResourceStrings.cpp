/*
 * Reads an XML file of named texts into a map once, at construction, and answers lookups from that
 * map.
 */
#include "app/PeltoResourceStrings.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>

PeltoResourceStrings::PeltoResourceStrings()
{
    load(QStringLiteral(":/strings.xml"));
}

PeltoResourceStrings::PeltoResourceStrings(const QString &path)
{
    load(path);
}

// The fallback covers absent names only; an entry with empty text is returned empty.
QString PeltoResourceStrings::value(const QString &name, const QString &fallback) const
{
    return strings.value(name, fallback);
}

void PeltoResourceStrings::load(const QString &path)
{
    // Any problem with the file leaves the map empty; holders fall back to
    // their own texts.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDomDocument doc;
    if (!doc.setContent(&file, true))
        return;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("resources"))
        return;
    for (QDomElement e = root.firstChildElement(QStringLiteral("string")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("string"))) {
        QString text = e.text();
        // Turns the placeholder into the form QString::arg fills: "Hello %s" is stored as "Hello
        // %1".
        text.replace(QLatin1String("%s"), QLatin1String("%1"));
        // A name that occurs twice keeps its last text.
        strings.insert(e.attribute(QStringLiteral("name")), text);
    }
}
