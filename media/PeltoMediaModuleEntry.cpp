// The entry of the media module (libpelto-media.so), which MediaModule loads
// on first use: the one function the program resolves in it.

#include "media/PeltoMediaMaker.h"

#include <QtGlobal>

extern "C" {
#include <libavutil/log.h>
}

extern "C" Q_DECL_EXPORT MediaMaker *peltoMediaMaker()
{
    // FFmpeg prints nothing of its own.
    av_log_set_level(AV_LOG_QUIET);
    static PeltoMediaMaker maker;
    return &maker;
}
