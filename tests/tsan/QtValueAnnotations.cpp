// Qt's value types change their one pointer (a QString's, a QByteArray's
// data) inside libQt5Core in every out-of-line member: the sanitizer sees a
// move or a copy construction, which are inline, but not an assignment from
// a copy, an append or a resize, nor the reads of toUtf8(), arg(), split() or
// ==. Two threads assigning the same QString field would go unreported, and
// so would one thread assigning while another converts it. Preloaded, this
// library stands in for those members, reports the write to the object (or
// the read of it) at the caller's line and calls Qt's own. Calls from Qt's
// libraries are left alone: they use Qt's own values, ordered by Qt's locks.
//
// Still unseen: the out-of-line members not listed here, and the members of
// other Qt types, apart from the assignments of QVariant, QDateTime and QUrl
// and the copies of the first and the last.

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QRegExp>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

#include "QtDefinition.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// Decides by file path alone whether a loaded module belongs to Qt, as one of its libraries or as
// one of its plugins. The path must not be null, since both string searches read it; fromOurCode
// checks the loader's answer before passing it on.
bool qtModule(const char *path)
{
    // Only the part after the last slash is compared with the library prefix, so a directory that
    // happens to be called libQt5-something does not turn the modules below it into Qt's.
    const char *name = std::strrchr(path, '/');
    // A path without any slash gives null here, and the whole path is then the file name. Adding 1
    // to the null pointer instead would give strncmp a bad address.
    name = name ? name + 1 : path;
    // Six characters cover the whole prefix and leave out the ending, so libQt5Core.so.5 and
    // libQt5Gui.so.5 both match. Plugins have names of their own, such as platforms/libqxcb.so,
    // and are known by the directory they lie in, which is why this second test looks at the full
    // path and not at the name.
    return std::strncmp(name, "libQt5", 6) == 0 || std::strstr(path, "/qt5/plugins/");
}

// Whether the code at pc is ours (built for the sanitizer) rather than Qt's,
// remembered per page of code.
bool fromOurCode(const void *pc)
{
    // A direct-mapped cache with one word for each slot, shared by all threads. Being static it
    // starts as zeros, and a zero word matches only page 0, where no code is expected, so an
    // unused slot counts as a miss. It is needed because every wrapped call asks this question at
    // least once, and a dladdr search each time would be slow.
    static std::atomic<std::uintptr_t> pages[4096];
    // Modules are mapped in whole pages, so all code in one 4096-byte page comes from the same
    // module and one answer serves for it. For example pc 0x401a30 lies in page 0x401.
    const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(pc) >> 12;
    // Pages 4096 apart share a slot: 0x401 and 0x1401 both land in slot 0x401. They only push each
    // other out, because the word also holds the full page number and a wrong page is noticed
    // below.
    std::atomic<std::uintptr_t> &slot = pages[page % 4096];
    // Loaded once into a local, so the page number and the answer come from the same word even if
    // another thread replaces the slot meanwhile. Relaxed order is enough because the word refers
    // to no other memory: an old value costs one more lookup. A stronger order would serve nothing
    // here, and ordering between the program's threads is just what a race detector must not be
    // given by accident.
    const std::uintptr_t known = slot.load(std::memory_order_relaxed);
    // The upper bits hold the page and the lowest two the answer, 1 for ours and 2 for Qt's. The
    // word 0x1005 gives page 0x401 and answer 1, so the call is ours; 0x1006 gives the same page
    // and answer 2.
    if (known >> 2 == page)
        return (known & 3) == 1;
    // Left without initial values: dladdr fills it only when it succeeds, so its fields may be
    // read only after that result has been tested.
    Dl_info info;
    // The order of the tests matters: the module name is read only once dladdr has succeeded and
    // the name is known not to be null. When either fails the whole condition is negated to true,
    // so code that no module can be found for counts as ours and its accesses are reported, not
    // dropped.
    const bool ours = !(dladdr(pc, &info) && info.dli_fname && qtModule(info.dli_fname));
    // Page and answer go out in a single store, so no reader can pair one page with another's
    // answer. Page 0x401 shifted by two is 0x1004, stored as 0x1005 for ours or 0x1006 for Qt's.
    // The shift loses nothing, since the page number has already given up twelve bits. Two threads
    // that miss together both do the lookup and store the same word.
    slot.store(page << 2 | (ours ? 1 : 2), std::memory_order_relaxed);
    return ours;
}

// Tells the sanitizer that the caller at pc writes the object's own bytes. The size is that of the
// handle, not of the text or bytes it points to. The wrappers call this before Qt's member, so the
// access is recorded while the object still has its old value. They call it by its bare name from
// inside member functions, so a wrapped class with a member of the same name would hide it.
void written(const void *object, unsigned long size, void *pc)
{
    // The one address serves twice: it decides whether the access is reported at all, and it is
    // the place the report names. The cast only removes const to fit the sanitizer's parameter;
    // nothing is stored through the pointer.
    if (fromOurCode(pc))
        __tsan_write_range_pc(const_cast<void *>(object), size, pc);
}

// The counterpart of written for accesses that leave the object as it is. Two threads that both
// read the same object raise no report; a read is reported only against a write that nothing
// orders with it. That is how a toUtf8() in one thread meets an assignment in another.
void read(const void *object, unsigned long size, void *pc)
{
    if (fromOurCode(pc))
        __tsan_read_range_pc(const_cast<void *>(object), size, pc);
}

// A QString or QByteArray lets go of its data inside Qt when it changes
// (an assignment, a detach, a clear): the release half of that reference
// count drop, on the count itself, orders this thread's reads of the data
// before its last owner frees it.
void changing(const void *object, unsigned long size, const QArrayData *data, void *pc)
{
    // Tested once for both steps below, so a caller in Qt leaves neither the write nor the
    // release. Calling written here would repeat the lookup and still leave the release to be
    // guarded separately.
    if (!fromOurCode(pc))
        return;
    // Comes before the release, because a release covers only what the thread has done up to then;
    // placed after it, this write would not be part of what the release hands on.
    __tsan_write_range_pc(const_cast<void *>(object), size, pc);
    // Static data, such as the block shared by null strings or a QStringLiteral's, has a count of
    // -1 that is not dropped, and it is never freed, so there is no last owner to order. For
    // counted data the release must come before Qt's call, after which the block may be gone. With
    // two owners, the first drop takes the count from 2 to 1 and the second frees the block; the
    // first owner's reads have to be ordered before that. The release is made even when the member
    // then keeps its block.
    if (!data->ref.isStatic())
        peltotsan::releasing(data);
}

} // namespace

// Has to be a macro: level 0 is the return address of the function it is written in, here the
// wrapper, and so a place in the code that called the member. Inside a helper function it could
// give an address in this library instead, and then calls from Qt could not be told from ours and
// reports would name the wrapper.
#define CALLER __builtin_return_address(0)

// A member that changes *this. `types` is Qt's definition's parameter list
// (the object first), `args` the call to it.
#define WRITER(ret, cls, name, params, exceptions, types, args, symbol) \
    ret cls::name params exceptions \
    { \
        QT_DEFINITION(ret(*) types, symbol); \
        written(this, sizeof(cls), CALLER); \
        return qt args; \
    }

// The same for QString and QByteArray, which may let go of their data.
#define STRING_WRITER(ret, cls, name, params, exceptions, types, args, symbol) \
    ret cls::name params exceptions \
    { \
        QT_DEFINITION(ret(*) types, symbol); \
        changing(this, sizeof(cls), d, CALLER); \
        return qt args; \
    }

// An assignment from another object of the class, which it reads.
#define ASSIGNMENT(cls, exceptions, symbol) \
    cls &cls::operator=(const cls &other) exceptions \
    { \
        QT_DEFINITION(cls &(*)(cls *, const cls &), symbol); \
        read(&other, sizeof(cls), CALLER); \
        written(this, sizeof(cls), CALLER); \
        return qt(this, other); \
    }

// Differs from ASSIGNMENT in passing on d, the data the target holds before Qt's call replaces it.
// The other object's data needs no release, since its reference is not dropped. When two threads
// run sharedText = one and sharedText = two, the reads fall on different objects, but both writes
// fall on sharedText and are reported as a race. The exceptions argument must repeat what Qt's
// header declares, or the definition does not compile.
#define STRING_ASSIGNMENT(cls, exceptions, symbol) \
    cls &cls::operator=(const cls &other) exceptions \
    { \
        QT_DEFINITION(cls &(*)(cls *, const cls &), symbol); \
        read(&other, sizeof(cls), CALLER); \
        changing(this, sizeof(cls), d, CALLER); \
        return qt(this, other); \
    }

// An out-of-line copy constructor: Qt's builds the object; the preload
// reports the read of the one copied.
#define COPY(cls, exceptions, symbol) \
    cls::cls(const cls &other) exceptions \
    { \
        QT_DEFINITION(void (*)(cls *, const cls &), symbol); \
        read(&other, sizeof(cls), CALLER); \
        qt(this, other); \
    }

// A const member that reads the object in Qt.
#define READER(ret, cls, name, params, exceptions, types, args, symbol) \
    ret cls::name params exceptions \
    { \
        QT_DEFINITION(ret(*) types, symbol); \
        read(this, sizeof(cls), CALLER); \
        return qt args; \
    }

// A static helper an inline member hands the object to.
#define HELPER(ret, cls, name, symbol) \
    ret cls::name(const cls &object) \
    { \
        QT_DEFINITION(ret (*)(const cls &), symbol); \
        read(&object, sizeof(cls), CALLER); \
        return qt(object); \
    }

using CS = Qt::CaseSensitivity;
using Split = Qt::SplitBehavior;

// QString
STRING_ASSIGNMENT(QString, noexcept, "_ZN7QStringaSERKS_")
STRING_WRITER(QString &, QString, operator=, (QChar c), , (QString *, QChar), (this, c), "_ZN7QStringaSE5QChar")
STRING_WRITER(QString &, QString, operator=, (QLatin1String s), , (QString *, QLatin1String), (this, s),
       "_ZN7QStringaSE13QLatin1String")
STRING_WRITER(QString &, QString, append, (const QString &s), , (QString *, const QString &), (this, s),
       "_ZN7QString6appendERKS_")
STRING_WRITER(QString &, QString, append, (QChar c), , (QString *, QChar), (this, c), "_ZN7QString6appendE5QChar")
STRING_WRITER(QString &, QString, append, (QLatin1String s), , (QString *, QLatin1String), (this, s),
       "_ZN7QString6appendE13QLatin1String")
STRING_WRITER(QString &, QString, append, (const QChar *uc, int len), , (QString *, const QChar *, int), (this, uc, len),
       "_ZN7QString6appendEPK5QChari")
STRING_WRITER(QString &, QString, append, (const QStringRef &s), , (QString *, const QStringRef &), (this, s),
       "_ZN7QString6appendERK10QStringRef")
STRING_WRITER(QString &, QString, insert, (int i, QChar c), , (QString *, int, QChar), (this, i, c),
       "_ZN7QString6insertEi5QChar")
STRING_WRITER(QString &, QString, insert, (int i, const QChar *uc, int len), , (QString *, int, const QChar *, int),
       (this, i, uc, len), "_ZN7QString6insertEiPK5QChari")
STRING_WRITER(QString &, QString, insert, (int i, QLatin1String s), , (QString *, int, QLatin1String), (this, i, s),
       "_ZN7QString6insertEi13QLatin1String")
STRING_WRITER(QString &, QString, remove, (int i, int len), , (QString *, int, int), (this, i, len), "_ZN7QString6removeEii")
STRING_WRITER(QString &, QString, remove, (QChar c, CS cs), , (QString *, QChar, CS), (this, c, cs),
       "_ZN7QString6removeE5QCharN2Qt15CaseSensitivityE")
STRING_WRITER(QString &, QString, remove, (QLatin1String s, CS cs), , (QString *, QLatin1String, CS), (this, s, cs),
       "_ZN7QString6removeE13QLatin1StringN2Qt15CaseSensitivityE")
STRING_WRITER(QString &, QString, remove, (const QString &s, CS cs), , (QString *, const QString &, CS), (this, s, cs),
       "_ZN7QString6removeERKS_N2Qt15CaseSensitivityE")
STRING_WRITER(QString &, QString, replace, (int i, int len, QChar after), , (QString *, int, int, QChar),
       (this, i, len, after), "_ZN7QString7replaceEii5QChar")
STRING_WRITER(QString &, QString, replace, (int i, int len, const QChar *s, int slen), ,
       (QString *, int, int, const QChar *, int), (this, i, len, s, slen), "_ZN7QString7replaceEiiPK5QChari")
STRING_WRITER(QString &, QString, replace, (int i, int len, const QString &after), , (QString *, int, int, const QString &),
       (this, i, len, after), "_ZN7QString7replaceEiiRKS_")
STRING_WRITER(QString &, QString, replace, (QChar before, QChar after, CS cs), , (QString *, QChar, QChar, CS),
       (this, before, after, cs), "_ZN7QString7replaceE5QCharS0_N2Qt15CaseSensitivityE")
STRING_WRITER(QString &, QString, replace, (const QChar *before, int blen, const QChar *after, int alen, CS cs), ,
       (QString *, const QChar *, int, const QChar *, int, CS), (this, before, blen, after, alen, cs),
       "_ZN7QString7replaceEPK5QChariS2_iN2Qt15CaseSensitivityE")
STRING_WRITER(QString &, QString, replace, (QLatin1String before, QLatin1String after, CS cs), ,
       (QString *, QLatin1String, QLatin1String, CS), (this, before, after, cs),
       "_ZN7QString7replaceE13QLatin1StringS0_N2Qt15CaseSensitivityE")
STRING_WRITER(QString &, QString, replace, (QLatin1String before, const QString &after, CS cs), ,
       (QString *, QLatin1String, const QString &, CS), (this, before, after, cs),
       "_ZN7QString7replaceE13QLatin1StringRKS_N2Qt15CaseSensitivityE")
STRING_WRITER(QString &, QString, replace, (const QString &before, QLatin1String after, CS cs), ,
       (QString *, const QString &, QLatin1String, CS), (this, before, after, cs),
       "_ZN7QString7replaceERKS_13QLatin1StringN2Qt15CaseSensitivityE")
STRING_WRITER(QString &, QString, replace, (const QString &before, const QString &after, CS cs), ,
       (QString *, const QString &, const QString &, CS), (this, before, after, cs),
       "_ZN7QString7replaceERKS_S1_N2Qt15CaseSensitivityE")
STRING_WRITER(QString &, QString, replace, (QChar c, const QString &after, CS cs), , (QString *, QChar, const QString &, CS),
       (this, c, after, cs), "_ZN7QString7replaceE5QCharRKS_N2Qt15CaseSensitivityE")
STRING_WRITER(QString &, QString, replace, (QChar c, QLatin1String after, CS cs), , (QString *, QChar, QLatin1String, CS),
       (this, c, after, cs), "_ZN7QString7replaceE5QChar13QLatin1StringN2Qt15CaseSensitivityE")
STRING_WRITER(QString &, QString, replace, (const QRegExp &rx, const QString &after), ,
       (QString *, const QRegExp &, const QString &), (this, rx, after), "_ZN7QString7replaceERK7QRegExpRKS_")
STRING_WRITER(QString &, QString, replace, (const QRegularExpression &re, const QString &after), ,
       (QString *, const QRegularExpression &, const QString &), (this, re, after),
       "_ZN7QString7replaceERK18QRegularExpressionRKS_")
STRING_WRITER(void, QString, resize, (int size), , (QString *, int), (this, size), "_ZN7QString6resizeEi")
STRING_WRITER(void, QString, resize, (int size, QChar fillChar), , (QString *, int, QChar), (this, size, fillChar),
       "_ZN7QString6resizeEi5QChar")
STRING_WRITER(QString &, QString, fill, (QChar c, int size), , (QString *, QChar, int), (this, c, size),
       "_ZN7QString4fillE5QChari")
STRING_WRITER(void, QString, truncate, (int pos), , (QString *, int), (this, pos), "_ZN7QString8truncateEi")
STRING_WRITER(void, QString, chop, (int n), , (QString *, int), (this, n), "_ZN7QString4chopEi")
STRING_WRITER(QString &, QString, setNum, (qlonglong n, int base), , (QString *, qlonglong, int), (this, n, base),
       "_ZN7QString6setNumExi")
STRING_WRITER(QString &, QString, setNum, (qulonglong n, int base), , (QString *, qulonglong, int), (this, n, base),
       "_ZN7QString6setNumEyi")
STRING_WRITER(QString &, QString, setNum, (double n, char f, int prec), , (QString *, double, char, int),
       (this, n, f, prec), "_ZN7QString6setNumEdci")
STRING_WRITER(QString &, QString, setRawData, (const QChar *unicode, int size), , (QString *, const QChar *, int),
       (this, unicode, size), "_ZN7QString10setRawDataEPK5QChari")
STRING_WRITER(QString &, QString, setUnicode, (const QChar *unicode, int size), , (QString *, const QChar *, int),
       (this, unicode, size), "_ZN7QString10setUnicodeEPK5QChari")
// The detach behind every inline non-const access (data(), begin(), [] ...).
STRING_WRITER(void, QString, reallocData, (uint alloc, bool grow), , (QString *, uint, bool), (this, alloc, grow),
       "_ZN7QString11reallocDataEjb")

// Reads of a QString in Qt.
HELPER(QByteArray, QString, toUtf8_helper, "_ZN7QString13toUtf8_helperERKS_")
HELPER(QString, QString, toLower_helper, "_ZN7QString14toLower_helperERKS_")
HELPER(QString, QString, toUpper_helper, "_ZN7QString14toUpper_helperERKS_")
HELPER(QString, QString, trimmed_helper, "_ZN7QString14trimmed_helperERKS_")
READER(QString, QString, mid, (int position, int n), const, (const QString *, int, int), (this, position, n),
       "_ZNK7QString3midEii")
READER(QString, QString, left, (int n), const, (const QString *, int), (this, n), "_ZNK7QString4leftEi")
READER(QString, QString, right, (int n), const, (const QString *, int), (this, n), "_ZNK7QString5rightEi")
READER(int, QString, indexOf, (const QString &s, int from, CS cs), const, (const QString *, const QString &, int, CS),
       (this, s, from, cs), "_ZNK7QString7indexOfERKS_iN2Qt15CaseSensitivityE")
READER(int, QString, indexOf, (QChar c, int from, CS cs), const, (const QString *, QChar, int, CS),
       (this, c, from, cs), "_ZNK7QString7indexOfE5QChariN2Qt15CaseSensitivityE")
READER(int, QString, lastIndexOf, (const QString &s, int from, CS cs), const,
       (const QString *, const QString &, int, CS), (this, s, from, cs),
       "_ZNK7QString11lastIndexOfERKS_iN2Qt15CaseSensitivityE")
READER(int, QString, lastIndexOf, (QChar c, int from, CS cs), const, (const QString *, QChar, int, CS),
       (this, c, from, cs), "_ZNK7QString11lastIndexOfE5QChariN2Qt15CaseSensitivityE")
READER(bool, QString, startsWith, (const QString &s, CS cs), const, (const QString *, const QString &, CS),
       (this, s, cs), "_ZNK7QString10startsWithERKS_N2Qt15CaseSensitivityE")
READER(bool, QString, startsWith, (QChar c, CS cs), const, (const QString *, QChar, CS), (this, c, cs),
       "_ZNK7QString10startsWithE5QCharN2Qt15CaseSensitivityE")
READER(bool, QString, endsWith, (const QString &s, CS cs), const, (const QString *, const QString &, CS),
       (this, s, cs), "_ZNK7QString8endsWithERKS_N2Qt15CaseSensitivityE")
READER(bool, QString, endsWith, (QChar c, CS cs), const, (const QString *, QChar, CS), (this, c, cs),
       "_ZNK7QString8endsWithE5QCharN2Qt15CaseSensitivityE")
READER(QStringList, QString, split, (const QString &sep, Split behavior, CS cs), const,
       (const QString *, const QString &, Split, CS), (this, sep, behavior, cs),
       "_ZNK7QString5splitERKS_6QFlagsIN2Qt18SplitBehaviorFlagsEENS3_15CaseSensitivityE")
READER(QStringList, QString, split, (QChar sep, Split behavior, CS cs), const, (const QString *, QChar, Split, CS),
       (this, sep, behavior, cs), "_ZNK7QString5splitE5QChar6QFlagsIN2Qt18SplitBehaviorFlagsEENS2_15CaseSensitivityE")
READER(QString, QString, arg, (const QString &a, int fieldWidth, QChar fillChar), const,
       (const QString *, const QString &, int, QChar), (this, a, fieldWidth, fillChar), "_ZNK7QString3argERKS_i5QChar")
READER(QString, QString, arg, (qlonglong a, int fieldWidth, int base, QChar fillChar), const,
       (const QString *, qlonglong, int, int, QChar), (this, a, fieldWidth, base, fillChar),
       "_ZNK7QString3argExii5QChar")
READER(QString, QString, arg, (qulonglong a, int fieldWidth, int base, QChar fillChar), const,
       (const QString *, qulonglong, int, int, QChar), (this, a, fieldWidth, base, fillChar),
       "_ZNK7QString3argEyii5QChar")
READER(QString, QString, arg, (double a, int fieldWidth, char fmt, int prec, QChar fillChar), const,
       (const QString *, double, int, char, int, QChar), (this, a, fieldWidth, fmt, prec, fillChar),
       "_ZNK7QString3argEdici5QChar")
READER(int, QString, toInt, (bool *ok, int base), const, (const QString *, bool *, int), (this, ok, base),
       "_ZNK7QString5toIntEPbi")
READER(qlonglong, QString, toLongLong, (bool *ok, int base), const, (const QString *, bool *, int), (this, ok, base),
       "_ZNK7QString10toLongLongEPbi")
READER(double, QString, toDouble, (bool *ok), const, (const QString *, bool *), (this, ok), "_ZNK7QString8toDoubleEPb")

bool operator==(const QString &s1, const QString &s2) noexcept
{
    // Written out by hand because this is a free function with two objects and no this, which the
    // macros rely on. Qt's function has to be reached through qt: writing s1 == s2 in this body
    // would call this same function again without end.
    QT_DEFINITION(bool (*)(const QString &, const QString &), "_ZeqRK7QStringS1_");
    // Either operand may be the one another thread assigns, so both are reported, with the same
    // caller. Comparing a string with itself gives two reads of one address, which do not
    // conflict.
    read(&s1, sizeof(QString), CALLER);
    read(&s2, sizeof(QString), CALLER);
    // Both operands are passed on by reference. Copies would change the reference counts and add
    // accesses that the caller never made.
    return qt(s1, s2);
}

// Together with == this covers the other comparisons of two QStrings, which Qt defines inline
// through these two: a != b asks a == b, and a > b asks b < a. A QMap with QString keys comes here
// as well, for each key it compares on its way down. That template code is compiled into the
// module using it, so a lookup in our code is reported and one inside Qt is not.
bool operator<(const QString &s1, const QString &s2) noexcept
{
    QT_DEFINITION(bool (*)(const QString &, const QString &), "_ZltRK7QStringS1_");
    // Reported before Qt compares anything, and whatever the outcome: both handles count as read
    // even if the first characters already decide the order.
    read(&s1, sizeof(QString), CALLER);
    read(&s2, sizeof(QString), CALLER);
    return qt(s1, s2);
}

// QByteArray
STRING_ASSIGNMENT(QByteArray, noexcept, "_ZN10QByteArrayaSERKS_")
STRING_WRITER(QByteArray &, QByteArray, operator=, (const char *str), , (QByteArray *, const char *), (this, str),
       "_ZN10QByteArrayaSEPKc")
STRING_WRITER(QByteArray &, QByteArray, append, (const QByteArray &a), , (QByteArray *, const QByteArray &), (this, a),
       "_ZN10QByteArray6appendERKS_")
STRING_WRITER(QByteArray &, QByteArray, append, (char c), , (QByteArray *, char), (this, c), "_ZN10QByteArray6appendEc")
STRING_WRITER(QByteArray &, QByteArray, append, (const char *s), , (QByteArray *, const char *), (this, s),
       "_ZN10QByteArray6appendEPKc")
STRING_WRITER(QByteArray &, QByteArray, append, (const char *s, int len), , (QByteArray *, const char *, int),
       (this, s, len), "_ZN10QByteArray6appendEPKci")
STRING_WRITER(QByteArray &, QByteArray, prepend, (const QByteArray &a), , (QByteArray *, const QByteArray &), (this, a),
       "_ZN10QByteArray7prependERKS_")
STRING_WRITER(QByteArray &, QByteArray, prepend, (char c), , (QByteArray *, char), (this, c), "_ZN10QByteArray7prependEc")
STRING_WRITER(QByteArray &, QByteArray, prepend, (const char *s), , (QByteArray *, const char *), (this, s),
       "_ZN10QByteArray7prependEPKc")
STRING_WRITER(QByteArray &, QByteArray, prepend, (const char *s, int len), , (QByteArray *, const char *, int),
       (this, s, len), "_ZN10QByteArray7prependEPKci")
STRING_WRITER(QByteArray &, QByteArray, insert, (int i, char c), , (QByteArray *, int, char), (this, i, c),
       "_ZN10QByteArray6insertEic")
STRING_WRITER(QByteArray &, QByteArray, insert, (int i, int count, char c), , (QByteArray *, int, int, char),
       (this, i, count, c), "_ZN10QByteArray6insertEiic")
STRING_WRITER(QByteArray &, QByteArray, insert, (int i, const char *s), , (QByteArray *, int, const char *), (this, i, s),
       "_ZN10QByteArray6insertEiPKc")
STRING_WRITER(QByteArray &, QByteArray, insert, (int i, const char *s, int len), , (QByteArray *, int, const char *, int),
       (this, i, s, len), "_ZN10QByteArray6insertEiPKci")
STRING_WRITER(QByteArray &, QByteArray, insert, (int i, const QByteArray &a), , (QByteArray *, int, const QByteArray &),
       (this, i, a), "_ZN10QByteArray6insertEiRKS_")
STRING_WRITER(QByteArray &, QByteArray, remove, (int index, int len), , (QByteArray *, int, int), (this, index, len),
       "_ZN10QByteArray6removeEii")
STRING_WRITER(QByteArray &, QByteArray, replace, (int index, int len, const char *s), , (QByteArray *, int, int, const char *),
       (this, index, len, s), "_ZN10QByteArray7replaceEiiPKc")
STRING_WRITER(QByteArray &, QByteArray, replace, (int index, int len, const char *s, int alen), ,
       (QByteArray *, int, int, const char *, int), (this, index, len, s, alen), "_ZN10QByteArray7replaceEiiPKci")
STRING_WRITER(QByteArray &, QByteArray, replace, (int index, int len, const QByteArray &s), ,
       (QByteArray *, int, int, const QByteArray &), (this, index, len, s), "_ZN10QByteArray7replaceEiiRKS_")
STRING_WRITER(QByteArray &, QByteArray, replace, (char before, const QByteArray &after), ,
       (QByteArray *, char, const QByteArray &), (this, before, after), "_ZN10QByteArray7replaceEcRKS_")
STRING_WRITER(QByteArray &, QByteArray, replace, (char before, char after), , (QByteArray *, char, char),
       (this, before, after), "_ZN10QByteArray7replaceEcc")
STRING_WRITER(QByteArray &, QByteArray, replace, (const char *before, const QByteArray &after), ,
       (QByteArray *, const char *, const QByteArray &), (this, before, after), "_ZN10QByteArray7replaceEPKcRKS_")
STRING_WRITER(QByteArray &, QByteArray, replace, (const char *before, int bsize, const char *after, int asize), ,
       (QByteArray *, const char *, int, const char *, int), (this, before, bsize, after, asize),
       "_ZN10QByteArray7replaceEPKciS1_i")
STRING_WRITER(QByteArray &, QByteArray, replace, (const QByteArray &before, const QByteArray &after), ,
       (QByteArray *, const QByteArray &, const QByteArray &), (this, before, after), "_ZN10QByteArray7replaceERKS_S1_")
STRING_WRITER(void, QByteArray, resize, (int size), , (QByteArray *, int), (this, size), "_ZN10QByteArray6resizeEi")
STRING_WRITER(QByteArray &, QByteArray, fill, (char c, int size), , (QByteArray *, char, int), (this, c, size),
       "_ZN10QByteArray4fillEci")
STRING_WRITER(void, QByteArray, truncate, (int pos), , (QByteArray *, int), (this, pos), "_ZN10QByteArray8truncateEi")
STRING_WRITER(void, QByteArray, chop, (int n), , (QByteArray *, int), (this, n), "_ZN10QByteArray4chopEi")
STRING_WRITER(void, QByteArray, clear, (), , (QByteArray *), (this), "_ZN10QByteArray5clearEv")
STRING_WRITER(QByteArray &, QByteArray, setNum, (qlonglong n, int base), , (QByteArray *, qlonglong, int), (this, n, base),
       "_ZN10QByteArray6setNumExi")
STRING_WRITER(QByteArray &, QByteArray, setNum, (qulonglong n, int base), , (QByteArray *, qulonglong, int), (this, n, base),
       "_ZN10QByteArray6setNumEyi")
STRING_WRITER(QByteArray &, QByteArray, setNum, (double n, char f, int prec), , (QByteArray *, double, char, int),
       (this, n, f, prec), "_ZN10QByteArray6setNumEdci")
STRING_WRITER(QByteArray &, QByteArray, setRawData, (const char *data, uint size), , (QByteArray *, const char *, uint),
       (this, data, size), "_ZN10QByteArray10setRawDataEPKcj")
STRING_WRITER(void, QByteArray, reallocData, (uint alloc, QArrayData::AllocationOptions options), ,
       (QByteArray *, uint, QArrayData::AllocationOptions), (this, alloc, options),
       "_ZN10QByteArray11reallocDataEj6QFlagsIN10QArrayData16AllocationOptionEE")

// Reads of a QByteArray in Qt.
HELPER(QByteArray, QByteArray, toLower_helper, "_ZN10QByteArray14toLower_helperERKS_")
HELPER(QByteArray, QByteArray, toUpper_helper, "_ZN10QByteArray14toUpper_helperERKS_")
HELPER(QByteArray, QByteArray, trimmed_helper, "_ZN10QByteArray14trimmed_helperERKS_")
READER(QByteArray, QByteArray, mid, (int index, int len), const, (const QByteArray *, int, int), (this, index, len),
       "_ZNK10QByteArray3midEii")
READER(QByteArray, QByteArray, left, (int len), const, (const QByteArray *, int), (this, len), "_ZNK10QByteArray4leftEi")
READER(QByteArray, QByteArray, right, (int len), const, (const QByteArray *, int), (this, len),
       "_ZNK10QByteArray5rightEi")
READER(int, QByteArray, indexOf, (const QByteArray &a, int from), const, (const QByteArray *, const QByteArray &, int),
       (this, a, from), "_ZNK10QByteArray7indexOfERKS_i")
READER(int, QByteArray, indexOf, (char c, int from), const, (const QByteArray *, char, int), (this, c, from),
       "_ZNK10QByteArray7indexOfEci")
READER(int, QByteArray, indexOf, (const char *c, int from), const, (const QByteArray *, const char *, int),
       (this, c, from), "_ZNK10QByteArray7indexOfEPKci")
READER(bool, QByteArray, startsWith, (const QByteArray &a), const, (const QByteArray *, const QByteArray &), (this, a),
       "_ZNK10QByteArray10startsWithERKS_")
READER(bool, QByteArray, startsWith, (const char *c), const, (const QByteArray *, const char *), (this, c),
       "_ZNK10QByteArray10startsWithEPKc")
READER(bool, QByteArray, endsWith, (const QByteArray &a), const, (const QByteArray *, const QByteArray &), (this, a),
       "_ZNK10QByteArray8endsWithERKS_")
READER(bool, QByteArray, endsWith, (const char *c), const, (const QByteArray *, const char *), (this, c),
       "_ZNK10QByteArray8endsWithEPKc")
READER(QList<QByteArray>, QByteArray, split, (char sep), const, (const QByteArray *, char), (this, sep),
       "_ZNK10QByteArray5splitEc")
READER(QByteArray, QByteArray, toHex, (), const, (const QByteArray *), (this), "_ZNK10QByteArray5toHexEv")
READER(QByteArray, QByteArray, toHex, (char separator), const, (const QByteArray *, char), (this, separator),
       "_ZNK10QByteArray5toHexEc")
READER(QByteArray, QByteArray, toBase64, (), const, (const QByteArray *), (this), "_ZNK10QByteArray8toBase64Ev")
READER(QByteArray, QByteArray, toBase64, (Base64Options options), const, (const QByteArray *, Base64Options),
       (this, options), "_ZNK10QByteArray8toBase64E6QFlagsINS_12Base64OptionEE")
READER(int, QByteArray, toInt, (bool *ok, int base), const, (const QByteArray *, bool *, int), (this, ok, base),
       "_ZNK10QByteArray5toIntEPbi")
READER(qlonglong, QByteArray, toLongLong, (bool *ok, int base), const, (const QByteArray *, bool *, int),
       (this, ok, base), "_ZNK10QByteArray10toLongLongEPbi")

// QVariant, QDateTime, QUrl: assignments and copies (a QDateTime copy
// would build its data with a constructor Qt does not export).
ASSIGNMENT(QVariant, , "_ZN8QVariantaSERKS_")
COPY(QVariant, , "_ZN8QVariantC1ERKS_")
WRITER(void, QVariant, clear, (), , (QVariant *), (this), "_ZN8QVariant5clearEv")
ASSIGNMENT(QDateTime, noexcept, "_ZN9QDateTimeaSERKS_")
ASSIGNMENT(QUrl, , "_ZN4QUrlaSERKS_")
COPY(QUrl, , "_ZN4QUrlC1ERKS_")
WRITER(QUrl &, QUrl, operator=, (const QString &url), , (QUrl *, const QString &), (this, url), "_ZN4QUrlaSERK7QString")
WRITER(void, QUrl, clear, (), , (QUrl *), (this), "_ZN4QUrl5clearEv")
