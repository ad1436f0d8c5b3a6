/* CFLite values: null and empty rules, encodings, numbers, arrays with and
 * without callbacks, and atomic counts under many threads. Built twice: plain
 * and with AddressSanitizer (leaks fail that run). */
#include "CFLite.h"

#include <pthread.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

static int passed, failed;

#define CHECK(cond)                                                                                                   \
    do {                                                                                                              \
        if (cond) {                                                                                                   \
            ++passed;                                                                                                 \
        } else {                                                                                                      \
            ++failed;                                                                                                 \
            fprintf(stderr, "FAIL %s:%d: %s\n", __FILE__, __LINE__, #cond);                                           \
        }                                                                                                             \
    } while (0)

static CFStringRef str(const char *s)
{
    return CFStringCreateWithBytes(kCFAllocatorDefault, (const UInt8 *)s, (CFIndex)strlen(s), kCFStringEncodingUTF8, 0);
}

static void testStrings(void)
{
    /* An empty string exists and its UTF-16 representation is the byte-order mark alone. */
    CFStringRef empty = str("");
    CHECK(empty != NULL);
    CHECK(CFStringGetLength(empty) == 0);
    CFDataRef rep = CFStringCreateExternalRepresentation(kCFAllocatorDefault, empty, kCFStringEncodingUnicode, 0);
    CHECK(rep && CFDataGetLength(rep) == 2);
    uint16_t bom = 0;
    memcpy(&bom, CFDataGetBytePtr(rep), 2);
    CHECK(bom == 0xFEFF);
    CFRelease(rep);
    CFDataRef utf8 = CFStringCreateExternalRepresentation(kCFAllocatorDefault, empty, kCFStringEncodingUTF8, 0);
    CHECK(utf8 && CFDataGetLength(utf8) == 0);
    CFRelease(utf8);
    CFRelease(empty);

    /* Non-ASCII text, with a character outside the basic plane, survives both encodings. */
    const char *text = "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80!";
    CFStringRef s = str(text);
    CHECK(s != NULL);
    CHECK(CFStringGetLength(s) == 8); /* g r u-umlaut sharp-s, space, emoji (2 units), ! */
    CHECK(CFStringGetUTF8Length(s) == (CFIndex)strlen(text));
    CHECK(strcmp(CFStringGetCStringPtr(s, kCFStringEncodingUTF8), text) == 0);
    rep = CFStringCreateExternalRepresentation(kCFAllocatorDefault, s, kCFStringEncodingUnicode, 0);
    CHECK(rep && CFDataGetLength(rep) == 2 + 2 * 8);
    CFStringRef back =
        CFStringCreateWithBytes(kCFAllocatorDefault, CFDataGetBytePtr(rep), CFDataGetLength(rep), kCFStringEncodingUnicode, 1);
    CHECK(back && strcmp(CFStringGetCStringPtr(back, kCFStringEncodingUTF8), text) == 0);
    CFRelease(back);
    CFRelease(rep);
    CHECK(CFGetTypeID(s) == CFStringGetTypeID());
    CHECK(CFGetTypeID(s) != CFArrayGetTypeID());
    CFRelease(s);

    /* Invalid UTF-8 (a lone continuation byte, an overlong form, a surrogate) gives no string. */
    CHECK(CFStringCreateWithBytes(kCFAllocatorDefault, (const UInt8 *)"a\x80", 2, kCFStringEncodingUTF8, 0) == NULL);
    CHECK(CFStringCreateWithBytes(kCFAllocatorDefault, (const UInt8 *)"\xc0\xaf", 2, kCFStringEncodingUTF8, 0) == NULL);
    CHECK(CFStringCreateWithBytes(kCFAllocatorDefault, (const UInt8 *)"\xed\xa0\x80", 3, kCFStringEncodingUTF8, 0) == NULL);
    CHECK(CFStringCreateWithBytes(kCFAllocatorDefault, (const UInt8 *)"\xe2\x82", 2, kCFStringEncodingUTF8, 0) == NULL);
    /* Null and odd-length inputs. */
    CHECK(CFStringGetLength(NULL) == 0);
    CHECK(CFStringGetCStringPtr(NULL, kCFStringEncodingUTF8) == NULL);
    CHECK(CFStringCreateWithBytes(kCFAllocatorDefault, (const UInt8 *)"abc", 3, kCFStringEncodingUnicode, 0) == NULL);
}

static void testDataAndNumbers(void)
{
    CFDataRef d = CFDataCreate(kCFAllocatorDefault, (const UInt8 *)"\x00\x01\x02", 3);
    CHECK(d && CFDataGetLength(d) == 3 && CFDataGetBytePtr(d)[2] == 2);
    CHECK(CFGetTypeID(d) == CFDataGetTypeID());
    CFRelease(d);
    CFDataRef e = CFDataCreate(kCFAllocatorDefault, NULL, 0);
    CHECK(e && CFDataGetLength(e) == 0);
    CFRelease(e);
    CHECK(CFDataGetLength(NULL) == 0 && CFDataGetBytePtr(NULL) == NULL);

    /* Without a copy: the data frees malloc'd bytes itself, and leaves other bytes alone. */
    UInt8 *owned = malloc(4);
    memcpy(owned, "abcd", 4);
    CFDataRef taken = CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, owned, 4, kCFAllocatorMalloc);
    CHECK(taken && CFDataGetBytePtr(taken) == owned && CFDataGetLength(taken) == 4);
    CFRelease(taken); /* a leak here fails the sanitized run */
    static const UInt8 fixed[3] = {1, 2, 3};
    CFDataRef borrowed = CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, fixed, 3, kCFAllocatorNull);
    CHECK(borrowed && CFDataGetBytePtr(borrowed) == fixed);
    CFRelease(borrowed);
    CHECK(fixed[2] == 3); /* not wiped: not ours */
    CHECK(CFDataCreateWithBytesNoCopy(kCFAllocatorDefault, fixed, 3, kCFAllocatorDefault) == NULL);

    int32_t i = -7;
    CFNumberRef ni = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &i);
    int64_t big = 5000000000LL;
    CFNumberRef nl = CFNumberCreate(kCFAllocatorDefault, kCFNumberLongType, &big);
    int32_t outI = 0;
    int64_t outL = 0;
    CHECK(CFNumberGetValue(ni, kCFNumberIntType, &outI) && outI == -7);
    CHECK(CFNumberGetValue(ni, kCFNumberLongType, &outL) && outL == -7);
    CHECK(CFNumberGetValue(nl, kCFNumberLongType, &outL) && outL == big);
    CHECK(!CFNumberGetValue(nl, kCFNumberIntType, &outI)); /* truncated */
    CHECK(CFNumberGetType(nl) == kCFNumberLongType);
    outI = 42;
    CHECK(!CFNumberGetValue(NULL, kCFNumberIntType, &outI) && outI == 42);
    CFRelease(ni);
    CFRelease(nl);
}

static void testArrays(void)
{
    /* With callbacks the array holds a reference of its own. */
    CFStringRef a = str("a");
    CFMutableArrayRef owning = CFArrayCreateMutable(kCFAllocatorDefault, 1, &kCFTypeArrayCallBacks);
    for (int k = 0; k < 10; ++k)
        CFArrayAppendValue(owning, a); /* grows past its capacity */
    CHECK(CFArrayGetCount(owning) == 10);
    CHECK(CFGetRetainCount(a) == 11);
    CFRelease(owning);
    CHECK(CFGetRetainCount(a) == 1);

    /* Without callbacks it holds raw pointers and never touches them. */
    static int records[3];
    CFMutableArrayRef raw = CFArrayCreateMutable(kCFAllocatorDefault, 0, NULL);
    for (int k = 0; k < 3; ++k)
        CFArrayAppendValue(raw, &records[k]);
    CFArrayAppendValue(raw, a);
    CHECK(CFGetRetainCount(a) == 1);
    CHECK(CFArrayGetValueAtIndex(raw, 1) == &records[1]);
    CHECK(CFArrayGetValueAtIndex(raw, 4) == NULL);
    CHECK(CFArrayGetValueAtIndex(raw, -1) == NULL);
    CHECK(CFGetTypeID(raw) == CFArrayGetTypeID());
    CFRelease(raw);
    CHECK(CFGetRetainCount(a) == 1);

    /* A string is not an array: array operations on it do nothing. */
    CHECK(CFArrayGetCount((CFArrayRef)a) == 0);
    CHECK(CFArrayGetCount(NULL) == 0);
    CFRelease(a);
    CFRelease(NULL); /* harmless */
}

static CFStringRef shared;

static void *hammer(void *arg)
{
    (void)arg;
    for (int k = 0; k < 100000; ++k) {
        CFRetain(shared);
        CFRelease(shared);
    }
    return NULL;
}

static void testThreads(void)
{
    shared = str("shared");
    pthread_t t[4];
    for (int k = 0; k < 4; ++k)
        pthread_create(&t[k], NULL, hammer, NULL);
    for (int k = 0; k < 4; ++k)
        pthread_join(t[k], NULL);
    CHECK(CFGetRetainCount(shared) == 1);
    CFRelease(shared);
}

int main(void)
{
    testStrings();
    testDataAndNumbers();
    testArrays();
    testThreads();
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
