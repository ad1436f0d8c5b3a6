#include "app/PeltoMessageClass.h"

namespace {

const PeltoMessageClass records[] = {
    {0, '1', 'x'}, {1, '2', 'x'}, {2, '3', '4'}, {3, '3', 'x'}, {4, '4', 'x'}, {5, '5', 'x'}, {-1, 'x', 'x'},
};

QList<const PeltoMessageClass *> buildTable()
{
    QList<const PeltoMessageClass *> table;
    for (const PeltoMessageClass &record : records)
        table.append(&record);
    return table;
}

} // namespace

const QList<const PeltoMessageClass *> &messageClassTable()
{
    static const QList<const PeltoMessageClass *> table = buildTable();
    return table;
}

// Built with the other process-wide values, before main() runs.
static const bool tableBuilt = !messageClassTable().isEmpty();

PeltoMessageClass messageClassOf(const QString &type)
{
    const ushort first = type.size() > 0 ? type.at(0).unicode() : 0;
    const ushort second = type.size() > 1 ? type.at(1).unicode() : 0;
    const QList<const PeltoMessageClass *> &table = messageClassTable();
    for (const PeltoMessageClass *record : table) {
        // The table's characters are compared as the signed 8-bit values
        // they are, widened as the type's code units are.
        if (first == ushort(qint16(record->major))
            && (record->minor == 'x' || second == ushort(qint16(record->minor))))
            return *record;
    }
    return *table.last();
}
