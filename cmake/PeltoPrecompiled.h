// Headers that nearly every Qt translation unit of the project reads; built
// once per library as a precompiled header to keep builds on small machines
// short. Only stable library headers belong here, never our own.
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>
