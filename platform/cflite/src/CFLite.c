/* CFLite: reference-counted values. */
#define _DEFAULT_SOURCE
#include "CFLite.h"

#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

/* Implements strings, byte blocks, numbers and growable arrays as heap blocks that begin with a
   shared header of magic, type and atomic count. Calls that take an object first check that
   header, so NULL or an object of the wrong type gives a zero, a NULL or no action. Objects start
   with one reference, and the CFRelease that drops the last one tears the object down by type.
   String input in either encoding ends up as validated UTF-8, which later conversions decode
   without checking again. Only the counts are atomic: threads that append to or read one array at
   the same time need their own lock. */
enum { TYPE_STRING = 7, TYPE_DATA = 20, TYPE_NUMBER = 22, TYPE_ARRAY = 19 };

/* Every object begins with this header. The magic tells live objects apart
 * from raw pointers in type tests. */
typedef struct {
    uint32_t magic;
    uint32_t type;
    atomic_long refs;
} Header;

#define CFLITE_MAGIC 0x43464c54u /* "CFLT" */

struct __CFString {
    /* Must stay the first member here and in the other structs, because objects are cast to Header
       and back. */
    Header h;
    CFIndex length;    /* UTF-8 bytes */
    /* Counted once while the bytes are validated; it also sizes the buffer when the string is
       exported as UTF-16. */
    CFIndex utf16Len;  /* UTF-16 code units */
    char *bytes;       /* NUL-terminated */
};

struct __CFData {
    Header h;
    CFIndex length;
    UInt8 *bytes;
    /* Zero when the bytes belong to the caller, who must then keep them alive as long as the
       object. */
    int ownsBytes;
};

struct __CFNumber {
    Header h;
    CFNumberType type;
    int64_t value;
};

struct __CFArray {
    Header h;
    CFIndex count;
    /* Slots allocated in values, at least 1, so doubling it always makes room. */
    CFIndex capacity;
    const void **values;
    CFArrayCallBacks callBacks;
    int hasCallBacks;
};

static const void *retainValue(CFAllocatorRef a, const void *v)
{
    (void)a;
    return CFRetain(v);
}

static void releaseValue(CFAllocatorRef a, const void *v)
{
    (void)a;
    CFRelease(v);
}

/* The last two callbacks stay NULL; the array code calls only retain and release. */
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainValue, releaseValue, NULL, NULL};

static void wipe(void *p, size_t n)
{
    /* explicit_bzero is used because a plain memset just before free may be optimised away. */
    if (p && n)
        explicit_bzero(p, n);
}

/* The size is that of the full struct. Zeroed memory matters: an array made without callbacks
   relies on count and hasCallBacks starting at 0. */
static void *newObject(size_t size, uint32_t type)
{
    Header *h = calloc(1, size);
    if (!h)
        return NULL;
    h->magic = CFLITE_MAGIC;
    h->type = type;
    atomic_init(&h->refs, 1);
    return h;
}

/* Reads the magic through the pointer, so anything passed that is not NULL must point to readable
   memory. Foreign pointers without the magic give NULL. */
static const Header *header(CFTypeRef cf)
{
    const Header *h = (const Header *)cf;
    return (h && h->magic == CFLITE_MAGIC) ? h : NULL;
}

/* Relaxed order is enough, since the caller must already hold a reference that keeps the object
   alive. The same pointer comes back even when it is not an object. */
CFTypeRef CFRetain(CFTypeRef cf)
{
    Header *h = (Header *)header(cf);
    if (h)
        atomic_fetch_add_explicit(&h->refs, 1, memory_order_relaxed);
    return cf;
}

/* Runs once the count has reached zero. Releasing an array's values can drop their last references
   too, so this may recurse through nested arrays. */
static void destroy(Header *h)
{
    switch (h->type) {
    case TYPE_STRING: {
        struct __CFString *s = (struct __CFString *)h;
        wipe(s->bytes, (size_t)s->length);
        free(s->bytes);
        break;
    }
    case TYPE_DATA: {
        struct __CFData *d = (struct __CFData *)h;
        if (d->ownsBytes) {
            wipe(d->bytes, (size_t)d->length);
            free(d->bytes);
        }
        break;
    }
    case TYPE_ARRAY: {
        struct __CFArray *a = (struct __CFArray *)h;
        if (a->hasCallBacks && a->callBacks.release) {
            for (CFIndex i = 0; i < a->count; ++i)
                a->callBacks.release(kCFAllocatorDefault, a->values[i]);
        }
        free(a->values);
        break;
    }
    default:
        break;
    }
    h->magic = 0;
    /* A plain store just before free may be dropped, so this wipe makes sure the magic is really
       gone when the block goes back to the heap. */
    wipe(h, sizeof(Header));
    free(h);
}

void CFRelease(CFTypeRef cf)
{
    Header *h = (Header *)header(cf);
    if (!h)
        return;
    /* The fetch returns the count before the subtraction, so 1 means this was the last reference.
       Acquire-release order makes what other threads did before their releases visible before the
       object is destroyed. */
    if (atomic_fetch_sub_explicit(&h->refs, 1, memory_order_acq_rel) == 1)
        destroy(h);
}

CFIndex CFGetRetainCount(CFTypeRef cf)
{
    const Header *h = header(cf);
    /* A snapshot only: other threads may change the count before the caller looks at it. */
    return h ? (CFIndex)atomic_load(&((Header *)h)->refs) : 0;
}

CFTypeID CFGetTypeID(CFTypeRef cf)
{
    const Header *h = header(cf);
    /* 0 matches none of the type numbers, so it marks NULL or a pointer that is not an object. */
    return h ? h->type : 0;
}

CFTypeID CFStringGetTypeID(void) { return TYPE_STRING; }
CFTypeID CFDataGetTypeID(void) { return TYPE_DATA; }
CFTypeID CFNumberGetTypeID(void) { return TYPE_NUMBER; }
CFTypeID CFArrayGetTypeID(void) { return TYPE_ARRAY; }

/* This and the three helpers below turn a reference into its struct, or NULL when the type does
   not match. */
static const struct __CFString *asString(CFTypeRef cf)
{
    const Header *h = header(cf);
    return (h && h->type == TYPE_STRING) ? (const struct __CFString *)h : NULL;
}

static const struct __CFData *asData(CFTypeRef cf)
{
    const Header *h = header(cf);
    return (h && h->type == TYPE_DATA) ? (const struct __CFData *)h : NULL;
}

static const struct __CFNumber *asNumber(CFTypeRef cf)
{
    const Header *h = header(cf);
    return (h && h->type == TYPE_NUMBER) ? (const struct __CFNumber *)h : NULL;
}

static struct __CFArray *asArray(CFTypeRef cf)
{
    const Header *h = header(cf);
    return (h && h->type == TYPE_ARRAY) ? (struct __CFArray *)h : NULL;
}

/* ---- UTF-8 / UTF-16 ---- */

/* Validates UTF-8 and counts UTF-16 code units; -1 when invalid. */
static CFIndex utf16LengthOfUtf8(const UInt8 *s, CFIndex n)
{
    CFIndex units = 0;
    CFIndex i = 0;
    while (i < n) {
        UInt8 c = s[i];
        uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            /* A stray continuation byte (0x80 to 0xBF) or a lead byte from 0xF8 up cannot start a
               character. */
            return -1;
        }
        for (int k = 1; k <= extra; ++k) {
            /* The bound is tested before the byte is read, so a sequence cut off at the end is
               refused without reading past it. */
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
                return -1;
            /* Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC. */
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        /* Refuses overlong forms, values past the Unicode range and surrogates. C0 80, for
           instance, decodes to 0 with one extra byte and fails the first test. */
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return -1;
        units += (cp >= 0x10000) ? 2 : 1;
        i += extra + 1;
    }
    return units;
}

/* The single place where strings are made, so every string holds valid UTF-8. Zero bytes inside
   the text are kept, and utf8 may be NULL when n is 0. */
static CFStringRef makeString(const UInt8 *utf8, CFIndex n)
{
    CFIndex units = utf16LengthOfUtf8(utf8, n);
    if (units < 0)
        return NULL;
    struct __CFString *s = newObject(sizeof(*s), TYPE_STRING);
    if (!s)
        return NULL;
    s->bytes = malloc((size_t)n + 1);
    if (!s->bytes) {
        free(s);
        return NULL;
    }
    /* memcpy must not be given a NULL source, even for zero bytes. */
    if (n)
        memcpy(s->bytes, utf8, (size_t)n);
    s->bytes[n] = 0;
    s->length = n;
    s->utf16Len = units;
    return s;
}

static CFStringRef stringFromUtf16(const uint16_t *u, CFIndex count)
{
    /* Three bytes per unit is enough: a single unit needs at most three, and a surrogate pair
       needs four for its two units. The extra byte keeps the size above zero for empty input. */
    UInt8 *out = malloc((size_t)count * 3 + 1);
    if (!out)
        return NULL;
    CFIndex o = 0;
    for (CFIndex i = 0; i < count; ++i) {
        uint32_t cp = u[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            /* A high surrogate must be followed by a low one; an unpaired half makes the whole
               string fail. */
            if (i + 1 >= count || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF) {
                free(out);
                return NULL;
            }
            /* D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment below skips
               the second half. */
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            free(out);
            return NULL;
        }
        if (cp < 0x80) {
            out[o++] = (UInt8)cp;
        } else if (cp < 0x800) {
            out[o++] = (UInt8)(0xC0 | (cp >> 6));
            out[o++] = (UInt8)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out[o++] = (UInt8)(0xE0 | (cp >> 12));
            out[o++] = (UInt8)(0x80 | ((cp >> 6) & 0x3F));
            out[o++] = (UInt8)(0x80 | (cp & 0x3F));
        } else {
            out[o++] = (UInt8)(0xF0 | (cp >> 18));
            out[o++] = (UInt8)(0x80 | ((cp >> 12) & 0x3F));
            out[o++] = (UInt8)(0x80 | ((cp >> 6) & 0x3F));
            out[o++] = (UInt8)(0x80 | (cp & 0x3F));
        }
    }
    CFStringRef s = makeString(out, o);
    wipe(out, (size_t)count * 3 + 1);
    free(out);
    return s;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation)
{
    (void)alloc;
    if (numBytes < 0 || (!bytes && numBytes > 0))
        return NULL;
    if (encoding == kCFStringEncodingUTF8)
        return makeString(bytes, numBytes);
    if (encoding == kCFStringEncodingUnicode) {
        /* UTF-16 units are two bytes each, so an odd count is malformed. */
        if (numBytes % 2)
            return NULL;
        CFIndex count = numBytes / 2;
        /* Working on a copy gives aligned units whatever the caller's pointer, and lets the byte
           order be swapped without touching the input. */
        uint16_t *u = malloc((size_t)count * 2 + 2);
        if (!u)
            return NULL;
        if (numBytes)
            memcpy(u, bytes, (size_t)numBytes);
        uint16_t *start = u;
        /* A mark is dropped whether or not isExternalRepresentation is set. Without a mark the
           units are taken in host order. */
        if (count > 0 && (u[0] == 0xFEFF || u[0] == 0xFFFE)) {
            if (u[0] == 0xFFFE) { /* other byte order */
                for (CFIndex i = 0; i < count; ++i)
                    u[i] = (uint16_t)((u[i] >> 8) | (u[i] << 8));
            }
            /* Only start moves on; u keeps the address that must be wiped and freed. */
            ++start;
            --count;
        } else {
            (void)isExternalRepresentation;
        }
        CFStringRef s = stringFromUtf16(start, count);
        wipe(u, (size_t)numBytes);
        free(u);
        return s;
    }
    return NULL;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr, CFStringEncoding encoding)
{
    if (!cStr || encoding != kCFStringEncodingUTF8)
        return NULL;
    return CFStringCreateWithBytes(alloc, (const UInt8 *)cStr, (CFIndex)strlen(cStr), encoding, 0);
}

CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc, CFStringRef theString,
                                               CFStringEncoding encoding, UInt8 lossByte)
{
    (void)lossByte; /* every string is representable in both encodings */
    const struct __CFString *s = asString(theString);
    if (!s)
        return NULL;
    if (encoding == kCFStringEncodingUTF8)
        return CFDataCreate(alloc, (const UInt8 *)s->bytes, s->length);
    if (encoding != kCFStringEncodingUnicode)
        return NULL;
    /* One unit more than the text, for the mark: an empty string gives 2 bytes. */
    size_t size = ((size_t)s->utf16Len + 1) * 2;
    uint16_t *u = malloc(size);
    if (!u)
        return NULL;
    CFIndex o = 0;
    u[o++] = 0xFEFF;
    const UInt8 *p = (const UInt8 *)s->bytes;
    CFIndex i = 0;
    /* Continuation bytes are read without bound checks, which holds only because makeString
       validated the text. */
    while (i < s->length) {
        uint32_t cp;
        UInt8 c = p[i];
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = ((uint32_t)(c & 0x1F) << 6) | (p[i + 1] & 0x3F);
            i += 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = ((uint32_t)(c & 0x0F) << 12) | ((uint32_t)(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            i += 3;
        } else {
            cp = ((uint32_t)(c & 0x07) << 18) | ((uint32_t)(p[i + 1] & 0x3F) << 12) |
                 ((uint32_t)(p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
            i += 4;
        }
        if (cp >= 0x10000) {
            /* The reverse of the pairing above: 0x1F600 leaves 0xF600, whose top bits 0x3D give
               D83D and low ten bits 0x200 give DE00. */
            cp -= 0x10000;
            u[o++] = (uint16_t)(0xD800 + (cp >> 10));
            u[o++] = (uint16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            u[o++] = (uint16_t)cp;
        }
    }
    /* CFDataCreate copies the units, so the temporary buffer can be wiped and freed whether or not
       that succeeds. */
    CFDataRef d = CFDataCreate(alloc, (const UInt8 *)u, o * 2);
    wipe(u, size);
    free(u);
    return d;
}

CFIndex CFStringGetLength(CFStringRef theString)
{
    const struct __CFString *s = asString(theString);
    return s ? s->utf16Len : 0;
}

const char *CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding)
{
    const struct __CFString *s = asString(theString);
    return (s && encoding == kCFStringEncodingUTF8) ? s->bytes : NULL;
}

/* Use this rather than strlen on the C string, which stops early when the text contains a zero
   byte. */
CFIndex CFStringGetUTF8Length(CFStringRef theString)
{
    const struct __CFString *s = asString(theString);
    return s ? s->length : 0;
}

/* ---- Data ---- */

CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex length)
{
    (void)alloc;
    if (length < 0 || (!bytes && length > 0))
        return NULL;
    struct __CFData *d = newObject(sizeof(*d), TYPE_DATA);
    if (!d)
        return NULL;
    /* At least one byte is requested, so NULL means failure and empty data still has a non-NULL
       pointer. */
    d->bytes = malloc(length ? (size_t)length : 1);
    if (!d->bytes) {
        free(d);
        return NULL;
    }
    if (length)
        memcpy(d->bytes, bytes, (size_t)length);
    d->length = length;
    d->ownsBytes = 1;
    return d;
}

CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex length,
                                      CFAllocatorRef bytesDeallocator)
{
    (void)alloc;
    /* The deallocator must be named explicitly, as the default one is refused. Unlike
       CFDataCreate, NULL bytes are refused even for length 0. */
    if (length < 0 || !bytes || (bytesDeallocator != kCFAllocatorMalloc && bytesDeallocator != kCFAllocatorNull))
        return NULL;
    struct __CFData *d = newObject(sizeof(*d), TYPE_DATA);
    if (!d)
        return NULL;
    d->bytes = (UInt8 *)bytes;
    d->length = length;
    /* With kCFAllocatorMalloc the bytes must have come from malloc, because destroy passes them to
       free. */
    d->ownsBytes = bytesDeallocator == kCFAllocatorMalloc;
    return d;
}

CFIndex CFDataGetLength(CFDataRef theData)
{
    const struct __CFData *d = asData(theData);
    return d ? d->length : 0;
}

const UInt8 *CFDataGetBytePtr(CFDataRef theData)
{
    const struct __CFData *d = asData(theData);
    return d ? d->bytes : NULL;
}

/* ---- Numbers ---- */

CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType theType, const void *valuePtr)
{
    (void)alloc;
    if (!valuePtr || (theType != kCFNumberIntType && theType != kCFNumberLongType))
        return NULL;
    struct __CFNumber *n = newObject(sizeof(*n), TYPE_NUMBER);
    if (!n)
        return NULL;
    n->type = theType;
    if (theType == kCFNumberIntType) {
        int32_t v;
        /* memcpy lets valuePtr point to unaligned storage; theType alone decides whether 4 or 8
           bytes are read. */
        memcpy(&v, valuePtr, sizeof v);
        n->value = v;
    } else {
        int64_t v;
        memcpy(&v, valuePtr, sizeof v);
        n->value = v;
    }
    return n;
}

CFNumberType CFNumberGetType(CFNumberRef number)
{
    const struct __CFNumber *n = asNumber(number);
    /* Anything that is not a number also reports the int type, so check CFGetTypeID first when the
       kind of object is uncertain. */
    return n ? n->type : kCFNumberIntType;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr)
{
    const struct __CFNumber *n = asNumber(number);
    if (!n || !valuePtr)
        return 0;
    if (theType == kCFNumberIntType) {
        int32_t v = (int32_t)n->value;
        memcpy(valuePtr, &v, sizeof v);
        /* The shortened value has already been written when this reports a loss: a stored
           4294967297 writes 1 and returns 0. */
        return (int64_t)v == n->value;
    }
    if (theType == kCFNumberLongType) {
        int64_t v = n->value;
        memcpy(valuePtr, &v, sizeof v);
        return 1;
    }
    return 0;
}

/* ---- Arrays ---- */

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity, const CFArrayCallBacks *callBacks)
{
    (void)alloc;
    if (capacity < 0)
        return NULL;
    struct __CFArray *a = newObject(sizeof(*a), TYPE_ARRAY);
    if (!a)
        return NULL;
    /* Capacity is a starting size, not a limit; 0 starts with 4 slots. */
    a->capacity = capacity > 0 ? capacity : 4;
    a->values = calloc((size_t)a->capacity, sizeof(void *));
    if (!a->values) {
        free(a);
        return NULL;
    }
    if (callBacks) {
        a->callBacks = *callBacks;
        a->hasCallBacks = 1;
    }
    return a;
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void *value)
{
    struct __CFArray *a = asArray(theArray);
    if (!a)
        return;
    if (a->count == a->capacity) {
        CFIndex cap = a->capacity * 2;
        /* The result goes into a separate variable so that the old block survives a failed
           realloc. The array is then unchanged and the value is not appended, which the caller can
           see from the count. */
        const void **v = realloc(a->values, (size_t)cap * sizeof(void *));
        if (!v)
            return;
        a->values = v;
        a->capacity = cap;
    }
    /* Retaining comes after the growth, so a failed append takes no reference. What the callback
       returns is what gets stored. */
    if (a->hasCallBacks && a->callBacks.retain)
        value = a->callBacks.retain(kCFAllocatorDefault, value);
    a->values[a->count++] = value;
}

CFIndex CFArrayGetCount(CFArrayRef theArray)
{
    struct __CFArray *a = asArray(theArray);
    return a ? a->count : 0;
}

const void *CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx)
{
    struct __CFArray *a = asArray(theArray);
    if (!a || idx < 0 || idx >= a->count)
        return NULL;
    /* No reference is added: the caller must retain a value that has to outlive the array. NULL
       can mean a bad index or a stored NULL. */
    return a->values[idx];
}
