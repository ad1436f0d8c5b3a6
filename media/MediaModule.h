#pragma once

#include <QString>

class MediaMaker;

// FFmpeg's libraries and what they pull in are about half the libraries the
// program would load at its start, and none of them is needed before a
// video or a voice clip is played, recorded or attached. So the classes that
// call FFmpeg (the video decoder, player and encoder, the voice resampler)
// are built into a module of their own, loaded on first use. The module
// links FFmpeg and nothing of ours but those classes: it resolves the rest of
// our code from the program, which exports its symbols.
//
// Thread: any thread; the first call loads the module under a lock.
class MediaModule
{
public:
    // The module's file name and the function it exports, returning its
    // maker (`MediaMaker *peltoMediaMaker()`).
    static const char *const fileName;
    static const char *const entryName;

    // The maker: one installed, else the module's, loaded on the first call
    // (beside the program, or in the install's library folder). Null, with a
    // warning, when the module cannot be loaded; later calls try no more.
    static MediaMaker *maker();
    // For programs that link the media classes themselves (tests,
    // benchmarks): their own maker, used from now on. Not taken over.
    static void install(MediaMaker *maker);
    // Loads the module from `path` rather than from the program's places.
    static void setModulePath(const QString &path);

private:
    static MediaMaker *load();
};
