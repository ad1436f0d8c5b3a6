/* CFLite: small reference-counted value types (strings, data, numbers, arrays)
 * that carry values across the core library's C interface.
 *
 * Rules: every Create function returns a new object with one reference that the
 * caller releases with CFRelease. Reference counts are atomic, so objects may be
 * retained and released from any thread. Buffers are wiped when an object dies,
 * because these values often carry key material. */
#ifndef PELTO_CFLITE_H
#define PELTO_CFLITE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define CFLITE_EXPORT __attribute__((visibility("default")))
#else
#define CFLITE_EXPORT
#endif

typedef const void *CFTypeRef;
typedef const struct __CFString *CFStringRef;
typedef const struct __CFData *CFDataRef;
typedef const struct __CFNumber *CFNumberRef;
typedef const struct __CFArray *CFArrayRef;
typedef struct __CFArray *CFMutableArrayRef;
typedef const struct __CFAllocator *CFAllocatorRef;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned char Boolean;
typedef uint8_t UInt8;
typedef uint32_t CFStringEncoding;

/* Allocators: only the default one allocates. As a deallocator for
 * CFDataCreateWithBytesNoCopy, kCFAllocatorMalloc frees the bytes with free()
 * (after wiping them) and kCFAllocatorNull leaves them alone. */
#define kCFAllocatorDefault ((CFAllocatorRef)0)
#define kCFAllocatorMalloc ((CFAllocatorRef)1)
#define kCFAllocatorNull ((CFAllocatorRef)2)

enum {
    kCFStringEncodingUTF8 = 0x08000100,
    /* UTF-16 in host byte order; external representations start with a byte-order mark. */
    kCFStringEncodingUnicode = 0x0100
};

typedef enum {
    kCFNumberIntType = 9,  /* int32_t */
    kCFNumberLongType = 10 /* int64_t on this platform (times are 64-bit) */
} CFNumberType;

typedef const void *(*CFArrayRetainCallBack)(CFAllocatorRef allocator, const void *value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator, const void *value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(const void *value);
typedef Boolean (*CFArrayEqualCallBack)(const void *value1, const void *value2);

typedef struct {
    CFIndex version;
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
} CFArrayCallBacks;

/* Callbacks for arrays of CF values: the array retains what it holds and
 * releases it when it dies. Arrays made with NULL callbacks hold raw pointers
 * (for example core records) and never touch them. */
CFLITE_EXPORT extern const CFArrayCallBacks kCFTypeArrayCallBacks;

/* Any object */
CFLITE_EXPORT CFTypeRef CFRetain(CFTypeRef cf);
CFLITE_EXPORT void CFRelease(CFTypeRef cf);
CFLITE_EXPORT CFIndex CFGetRetainCount(CFTypeRef cf);
CFLITE_EXPORT CFTypeID CFGetTypeID(CFTypeRef cf);
CFLITE_EXPORT CFTypeID CFStringGetTypeID(void);
CFLITE_EXPORT CFTypeID CFDataGetTypeID(void);
CFLITE_EXPORT CFTypeID CFNumberGetTypeID(void);
CFLITE_EXPORT CFTypeID CFArrayGetTypeID(void);

/* Strings (immutable, held as UTF-8). Invalid input gives NULL. */
CFLITE_EXPORT CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex numBytes,
                                                  CFStringEncoding encoding, Boolean isExternalRepresentation);
CFLITE_EXPORT CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr, CFStringEncoding encoding);
/* UTF-8: the bytes; Unicode: a byte-order mark then UTF-16 in host order. An empty
 * string still gives a data object (the mark alone for Unicode, no bytes for UTF-8). */
CFLITE_EXPORT CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef alloc, CFStringRef theString,
                                                             CFStringEncoding encoding, UInt8 lossByte);
/* Length in UTF-16 code units. */
CFLITE_EXPORT CFIndex CFStringGetLength(CFStringRef theString);
/* The NUL-terminated UTF-8 bytes held by the string (valid while it lives); NULL for other encodings. */
CFLITE_EXPORT const char *CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding);
/* Number of UTF-8 bytes held by the string. */
CFLITE_EXPORT CFIndex CFStringGetUTF8Length(CFStringRef theString);

/* Data */
CFLITE_EXPORT CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex length);
/* Takes the bytes without copying them; see the allocators above. On failure the
 * bytes stay the caller's. */
CFLITE_EXPORT CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef alloc, const UInt8 *bytes, CFIndex length,
                                                    CFAllocatorRef bytesDeallocator);
CFLITE_EXPORT CFIndex CFDataGetLength(CFDataRef theData);
CFLITE_EXPORT const UInt8 *CFDataGetBytePtr(CFDataRef theData);

/* Numbers */
CFLITE_EXPORT CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType theType, const void *valuePtr);
CFLITE_EXPORT CFNumberType CFNumberGetType(CFNumberRef number);
/* Writes an int32_t (Int type) or int64_t (Long type); false when the value had to be truncated. */
CFLITE_EXPORT Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr);

/* Arrays */
CFLITE_EXPORT CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                     const CFArrayCallBacks *callBacks);
CFLITE_EXPORT void CFArrayAppendValue(CFMutableArrayRef theArray, const void *value);
CFLITE_EXPORT CFIndex CFArrayGetCount(CFArrayRef theArray);
CFLITE_EXPORT const void *CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

#ifdef __cplusplus
}
#endif

#endif
