#ifndef PELTOSCRIPTFILES_H
#define PELTOSCRIPTFILES_H

#include <QByteArray>
#include <QString>

// Writes the bytes into the named file (replacing one that exists). True only
// when every byte was written and the file closed cleanly: a full disk or a
// short write is a failure, not a saved file.
bool writeWholeFile(const QString &path, const QByteArray &bytes);

#endif
