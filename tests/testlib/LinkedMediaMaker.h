#pragma once

// Suites and benchmarks link the classes on FFmpeg (the video decoder,
// player and encoder, the voice resampler) themselves, where the program
// loads them from the media module: their maker is installed for the run.

#include "media/MediaModule.h"
#include "media/PeltoMediaMaker.h"

inline void installLinkedMediaMaker()
{
    static PeltoMediaMaker maker;
    MediaModule::install(&maker);
}
