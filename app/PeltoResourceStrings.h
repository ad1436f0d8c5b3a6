#ifndef PELTORESOURCESTRINGS_H
#define PELTORESOURCESTRINGS_H

#include <QMap>
#include <QString>

// The named texts of the resource ":/strings.xml", read once at start-up.
class PeltoResourceStrings
{
public:
    // Loads ":/strings.xml".
    PeltoResourceStrings();
    // Loads another file of the same form.
    explicit PeltoResourceStrings(const QString &path);

    // Exact, case-sensitive name; an absent name gives fallback.
    QString value(const QString &name, const QString &fallback = QString()) const;
    bool contains(const QString &name) const { return strings.contains(name); }

    QMap<QString, QString> strings;

private:
    void load(const QString &path);
};

#endif
