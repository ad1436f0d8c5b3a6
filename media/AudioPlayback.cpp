/*
 * Plays the first audio stream of an in-memory MP4 on a separate thread. The constructor opens
 * input, decoder and converter in that order, and a failure at any step leaves hasAudio() false.
 * After begin(), run() reads packets and decodes them into frames, playFrame resamples each frame
 * and writeAll feeds the device at the pace it drains. The atomic running flag ends these loops;
 * the decoder state has no lock, so it may be freed only once the thread has ended.
 */
#include "media/AudioPlayback.h"

#include "media/VideoPlayer.h"
#include "media/VoiceAudioFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <QAudioOutput>

namespace {
// Sizes are in bytes, two per mono sample: 8192 bytes hold 4096 samples, about 85 ms at 48000 Hz.
constexpr int outputBufferSize = 8192;
constexpr int minimumFree = 2000;
constexpr int primingBytes = 2048;
} // namespace

std::function<QAudioFormat(const QAudioDeviceInfo &, const QAudioFormat &)> AudioPlayback::offeredFormat =
    [](const QAudioDeviceInfo &device, const QAudioFormat &wanted) { return device.nearestFormat(wanted); };

AudioPlayback::AudioPlayback(VideoPlayer *owner, const QByteArray &bytes,
                             const QAudioDeviceInfo &outputDevice)
    : player(owner)
    , device(outputDevice)
{
    setObjectName(QStringLiteral("PeltoAudioPlay"));
    if (!input.open(bytes, "mp4"))
        return;
    audioStream = input.firstStream(AVMEDIA_TYPE_AUDIO);
    if (audioStream < 0)
        return;
    const AVStream *stream = input.format()->streams[audioStream];
    // The duration counts time_base units: 441000 units of 1/44100 give 10 seconds. FFmpeg marks
    // an unknown duration with a negative value, so the length then stays 0.
    if (stream->duration > 0 && stream->time_base.den > 0)
        audioDuration = double(stream->duration) * stream->time_base.num / stream->time_base.den;
    // The samples written are mono 16-bit: a device offering anything else
    // would play them as noise, so it gets no sound and the pictures play on
    // the clock alone.
    if (!openDecoder() || !openConverter(playableRate())) {
        // Also frees the converter, which makes hasAudio() false although audioStream is already
        // set.
        finish();
        return;
    }
    format = VoiceAudioFormat::mono16(outputRate);
}

// The stream's own rate when the device takes mono 16-bit at it, else a
// common rate it takes; 0 for none. Without a device nothing plays: the
// stream's rate.
int AudioPlayback::playableRate() const
{
    const int streamRate = codecContext->sample_rate;
    if (device.isNull())
        return streamRate;
    // The stream's rate comes first, so the rate is converted only when needed. The whole format
    // must match: a device that answers with stereo at the right rate is refused for that rate.
    for (const int rate : {streamRate, 48000, 44100}) {
        const QAudioFormat wanted = VoiceAudioFormat::mono16(rate);
        if (offeredFormat(device, wanted) == wanted)
            return rate;
    }
    return 0;
}

AudioPlayback::~AudioPlayback()
{
    // The order matters: the flag lets run() leave its loops, wait() sees it gone, and only then
    // can the decoder objects it uses be freed.
    running = false;
    wait();
    finish();
}

bool AudioPlayback::openDecoder()
{
    const AVCodecParameters *params = input.format()->streams[audioStream]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(params->codec_id);
    if (!codec)
        return false;
    codecContext = avcodec_alloc_context3(codec);
    // A positive rate is required because playFrame divides by it. Whatever was allocated before a
    // failure is left for finish().
    if (!codecContext || avcodec_parameters_to_context(codecContext, params) < 0
        || avcodec_open2(codecContext, codec, nullptr) < 0 || codecContext->sample_rate <= 0)
        return false;
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    return frame && packet;
}

bool AudioPlayback::openConverter(int rate)
{
    if (rate <= 0)
        return false;
    AVChannelLayout inLayout;
    // With only a channel count known, the default layout for that count is used, such as stereo
    // for two.
    if (codecContext->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, codecContext->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&inLayout, &codecContext->ch_layout) < 0)
        return false;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const int made = swr_alloc_set_opts2(&converter, &mono, AV_SAMPLE_FMT_S16, rate, &inLayout,
                                         codecContext->sample_fmt, codecContext->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (made < 0 || swr_init(converter) < 0) {
        swr_free(&converter);
        return false;
    }
    outputRate = rate;
    return true;
}

void AudioPlayback::begin()
{
    // Set before the thread starts; set inside run(), it could overwrite a stop that came first.
    running = true;
    start(QThread::TimeCriticalPriority);
}

void AudioPlayback::run()
{
    QAudioOutput out(device, format);
    // Points at a local object for writeAll's use, so it is cleared on both ways out of run().
    output = &out;
    // Qt ignores a buffer size set after start().
    out.setBufferSize(outputBufferSize);
    QIODevice *sink = out.start();
    if (!sink || out.error() != QAudio::NoError) {
        // No sound after all: the pictures play on the clock alone.
        player->frameWait(true, running);
        output = nullptr;
        return;
    }
    const QByteArray silence(primingBytes, '\0');
    sink->write(silence);
    msleep(60);
    player->restartClock();

    bool more = true;
    while (running.load() && more) {
        const int read = av_read_frame(input.format(), packet);
        // End of file and a read error both end playback here.
        if (read < 0) {
            more = false;
            break;
        }
        if (packet->stream_index == audioStream) {
            if (avcodec_send_packet(codecContext, packet) < 0 && running.load())
                more = false;
            // One packet can yield several frames or none; a nonzero result means going on to the
            // next packet.
            while (more && running.load() && avcodec_receive_frame(codecContext, frame) == 0) {
                if (!playFrame(sink))
                    more = false;
                av_frame_unref(frame);
            }
        }
        av_packet_unref(packet);
        yieldCurrentThread();
    }
    // playFrame makes this call after the first frame; if none was played, it is made here so the
    // pictures do not depend on sound.
    if (framesPlayed == 0)
        player->frameWait(true, running);
    out.stop();
    output = nullptr;
}

bool AudioPlayback::playFrame(QIODevice *sink)
{
    const int rate = codecContext->sample_rate;
    // Rounded up so the buffer holds all output: 1024 samples from 44100 to 48000 Hz, with no
    // delay pending, need 1114.6, hence 1115.
    const int64_t samples = av_rescale_rnd(swr_get_delay(converter, rate) + frame->nb_samples, outputRate,
                                           rate, AV_ROUND_UP);
    if (samples <= 0 || samples > (1 << 24))
        return false;
    converted.resize(int(samples * 2));
    auto *out = reinterpret_cast<uint8_t *>(converted.data());
    const int got = swr_convert(converter, &out, int(samples),
                                const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    if (got < 0)
        return false;
    // The converter may return fewer samples than there is room for, so only the got samples are
    // written.
    if (!writeAll(sink, converted.constData(), qint64(got) * 2))
        return false;
    if (++framesPlayed == 1)
        player->frameWait(true, running);
    return true;
}

// Waits in short sleeps until the output has room, then writes; whatever the
// output does not take yet is written on the next round. Ends when stopped.
bool AudioPlayback::writeAll(QIODevice *sink, const char *bytes, qint64 size)
{
    while (size > 0 && running.load()) {
        if (output->bytesFree() < minimumFree) {
            msleep(2);
            continue;
        }
        const qint64 written = sink->write(bytes, size);
        if (written < 0)
            return false;
        bytes += written;
        size -= written;
    }
    // False after a stop, even if all bytes went out, which makes playFrame fail and run() end.
    return running.load();
}

void AudioPlayback::finish()
{
    // These FFmpeg calls accept null and reset the pointers, so the destructor can repeat them
    // after a failed constructor.
    swr_free(&converter);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codecContext);
    input.close();
}
