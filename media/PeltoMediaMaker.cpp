/*
 * Builds the FFmpeg-backed media objects for callers that know only the MediaMaker interface, and
 * probes whether a file can be played. The factory methods keep no state: each call makes a new
 * object, and the caller owns the decoder, encoder or resampler it gets.
 */
#include "media/PeltoMediaMaker.h"

#include "media/VideoDecoder.h"
#include "media/VideoEncoder.h"
#include "media/VideoPlayer.h"
#include "media/VoiceResampler.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

std::unique_ptr<VoiceResampler> PeltoMediaMaker::voiceResampler(int inputRate, int outputRate)
{
    return std::make_unique<VoiceResampler>(inputRate, outputRate);
}

std::unique_ptr<VideoDecoder> PeltoMediaMaker::videoDecoder()
{
    return std::make_unique<VideoDecoder>();
}

std::unique_ptr<VideoEncoder> PeltoMediaMaker::videoEncoder()
{
    return std::make_unique<VideoEncoder>();
}

VideoPlayer *PeltoMediaMaker::videoPlayer(QWidget *screen)
{
    return new VideoPlayer(screen);
}

// Both kinds of stream must be present: H.264 with AAC gives true, H.264 without sound gives
// false.
bool PeltoMediaMaker::hasPlayableStreams(const QString &file)
{
    AVFormatContext *context = nullptr;
    // A failed open leaves the context null, so there is nothing to close on this path.
    if (avformat_open_input(&context, QFile::encodeName(file).constData(), nullptr, nullptr) != 0)
        return false;
    bool video = false;
    bool audio = false;
    // Some containers name their codecs only in the packets, so a few are read before the streams
    // are judged.
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVCodecParameters *codec = context->streams[i]->codecpar;
            if (codec->codec_type == AVMEDIA_TYPE_VIDEO
                && (codec->codec_id == AV_CODEC_ID_H263 || codec->codec_id == AV_CODEC_ID_H264))
                video = true;
            if (codec->codec_type == AVMEDIA_TYPE_AUDIO && codec->codec_id == AV_CODEC_ID_AAC)
                audio = true;
        }
    }
    avformat_close_input(&context);
    return video && audio;
}
