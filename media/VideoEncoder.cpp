/*
 * Records pictures and sound into a media file with FFmpeg. open() sets up the container, one
 * encoder per stream and the file header; writeVideoFrame() and writeAudio() convert their input,
 * stamp it with a running count and send it to the encoder, and drain() moves finished packets
 * into the file. close() flushes the encoders, writes the trailer and frees everything through
 * release(). Either stream may be missing, in which case its codec pointer is null and its write
 * method skips the encoding.
 */
#include "media/VideoEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace {

// Video settings of a recorded message. libx264 treats a maximum rate
// below the average one as constant rate at that maximum (about 1 kbit/s,
// the worst quantiser), so the cap never goes below the bit rate.
constexpr int minimumRate = 100;
constexpr int maximumRate = std::max(1600, VideoEncoder::videoBitRate);
constexpr int rateBuffer = 1000000;
constexpr int minimumKeyInterval = 25;
// In pictures: at 30 a second a key picture comes at least every 4 seconds.
constexpr int keyInterval = 120;
constexpr int referenceFrames = 6;
// Inline on the GUI thread: one encoding thread keeps each call's cost
// predictable and leaves the other cores to the rest of the program.
constexpr int encoderThreads = 1;
// Codecs without a fixed frame size take this many samples per frame.
constexpr int variableFrameSamples = 10000;

// Returns null on any failure, because av_frame_free also clears the pointer. The format and
// layout must be set before the buffer is requested, as they decide its size.
AVFrame *newAudioFrame(const AVCodecContext *codec, int samples)
{
    AVFrame *audio = av_frame_alloc();
    if (!audio)
        return nullptr;
    audio->format = codec->sample_fmt;
    audio->nb_samples = samples;
    audio->sample_rate = codec->sample_rate;
    if (av_channel_layout_copy(&audio->ch_layout, &codec->ch_layout) < 0
        || av_frame_get_buffer(audio, 0) < 0)
        av_frame_free(&audio);
    return audio;
}

} // namespace

VideoEncoder::VideoEncoder()
{
    // This level holds for the whole process, not just for this encoder.
    av_log_set_level(AV_LOG_QUIET);
}

VideoEncoder::~VideoEncoder()
{
    close();
}

// Returns 0 on success and 1 on failure. A call while a file is open fails and leaves that
// recording untouched. The last two arguments are not used.
int VideoEncoder::open(const QString &path, int width, int height, int, int)
{
    if (opened || output)
        return 1;
    frameCounter = 0;
    audioFrames = 0;
    this->width = width;
    this->height = height;
    fileName = path.toUtf8();

    // The container is guessed from the file name's extension; an unknown extension falls back to
    // MP4.
    avformat_alloc_output_context2(&output, nullptr, nullptr, fileName.constData());
    if (!output)
        avformat_alloc_output_context2(&output, nullptr, "mp4", fileName.constData());
    if (!output)
        return 1;

    // A stream whose codec does not open is left out of the file.
    if (width > 0 && height > 0 && !openVideo()) {
        // The null codec left here is what the write method and close() test to skip the stream.
        avcodec_free_context(&videoCodec);
        av_frame_free(&frame);
        av_frame_free(&picture);
    }
    if (!openAudio()) {
        avcodec_free_context(&audioCodec);
        swr_free(&converter);
    }

    // Formats flagged AVFMT_NOFILE do their own output and get no file handle. The others need it
    // before the header is written.
    if (!(output->oformat->flags & AVFMT_NOFILE)
        && avio_open(&output->pb, fileName.constData(), AVIO_FLAG_WRITE) < 0) {
        release();
        return 1;
    }
    if (avformat_write_header(output, nullptr) < 0) {
        release();
        return 1;
    }
    opened = true;
    return 0;
}

// Uses the container's default video codec. The stream is added last, so a codec or buffer that
// fails earlier leaves no empty stream in the file.
bool VideoEncoder::openVideo()
{
    const AVCodec *codec = avcodec_find_encoder(output->oformat->video_codec);
    if (!codec)
        return false;
    videoCodec = avcodec_alloc_context3(codec);
    if (!videoCodec)
        return false;
    AVCodecContext *c = videoCodec;
    c->bit_rate = videoBitRate;
    // A private option of the encoder; one that has no such option refuses it, and the result is
    // ignored.
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    c->rc_min_rate = minimumRate;
    c->rc_max_rate = maximumRate;
    c->rc_buffer_size = rateBuffer;
    c->keyint_min = minimumKeyInterval;
    c->width = width;
    c->height = height;
    // Each picture is one tick of 1/30 s: the camera delivers 29.997 a second.
    c->time_base = AVRational{1, framesPerSecond};
    c->framerate = AVRational{framesPerSecond, 1};
    c->gop_size = keyInterval;
    c->refs = referenceFrames;
    c->thread_count = encoderThreads;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // Keeps YUV420P when the encoder lists it, otherwise takes the first format listed;
    // writeVideoFrame() then converts to that.
    if (codec->pix_fmts && codec->pix_fmts[0] != AV_PIX_FMT_NONE) {
        const AVPixelFormat *f = codec->pix_fmts;
        while (*f != AV_PIX_FMT_NONE && *f != AV_PIX_FMT_YUV420P)
            ++f;
        if (*f == AV_PIX_FMT_NONE)
            c->pix_fmt = codec->pix_fmts[0];
    }
    if (c->codec_id == AV_CODEC_ID_MPEG2VIDEO)
        c->max_b_frames = 2;
    if (c->codec_id == AV_CODEC_ID_MPEG1VIDEO)
        c->mb_decision = 2;
    // Such containers, MP4 among them, store the codec's setup data in the file header. The flag
    // must be set before the encoder opens.
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0)
        return false;

    // Two buffers: `picture` is always YUV420P and is filled from the images, `frame` has the
    // encoder's own format and is what gets sent.
    picture = av_frame_alloc();
    frame = av_frame_alloc();
    if (!picture || !frame)
        return false;
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width;
    picture->height = height;
    if (av_frame_get_buffer(picture, 0) < 0)
        return false;
    frame->format = c->pix_fmt;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0)
        return false;
    // Black until the first picture arrives.
    for (int y = 0; y < height; ++y)
        std::fill_n(picture->data[0] + y * picture->linesize[0], width, 16);
    // Chroma planes have half the size, rounded up: a width of 361 has 181 samples. The value 128
    // means no colour.
    for (int y = 0; y < (height + 1) / 2; ++y) {
        std::fill_n(picture->data[1] + y * picture->linesize[1], (width + 1) / 2, 128);
        std::fill_n(picture->data[2] + y * picture->linesize[2], (width + 1) / 2, 128);
    }

    videoStream = avformat_new_stream(output, nullptr);
    if (!videoStream)
        return false;
    videoStream->id = videoStream->index;
    videoStream->time_base = c->time_base;
    return avcodec_parameters_from_context(videoStream->codecpar, c) >= 0;
}

bool VideoEncoder::openAudio()
{
    const AVCodec *codec = avcodec_find_encoder(output->oformat->audio_codec);
    if (!codec)
        return false;
    audioCodec = avcodec_alloc_context3(codec);
    if (!audioCodec)
        return false;
    AVCodecContext *c = audioCodec;
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->bit_rate = audioBitRate;
    c->sample_rate = audioSampleRate;
    av_channel_layout_default(&c->ch_layout, 1);
    c->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    c->time_base = AVRational{1, audioSampleRate};
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0)
        return false;
    // The encoder sets frame_size while opening, so this can't be read earlier. AAC normally gives
    // 1024 samples, which makes 2048 bytes of input per frame.
    samplesPerFrame = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)
                              || c->frame_size <= 0
                          ? variableFrameSamples
                          : c->frame_size;
    nextSample = 0;

    // Input is mono 16-bit. The rate is the same on both sides, so only the sample format changes
    // and no samples are held back.
    if (c->sample_fmt != AV_SAMPLE_FMT_S16) {
        AVChannelLayout mono;
        av_channel_layout_default(&mono, 1);
        if (swr_alloc_set_opts2(&converter, &c->ch_layout, c->sample_fmt, audioSampleRate,
                                &mono, AV_SAMPLE_FMT_S16, audioSampleRate, 0, nullptr)
                < 0
            || swr_init(converter) < 0)
            return false;
    }

    audioStream = avformat_new_stream(output, nullptr);
    if (!audioStream)
        return false;
    audioStream->id = audioStream->index;
    audioStream->time_base = c->time_base;
    return avcodec_parameters_from_context(audioStream->codecpar, c) >= 0;
}

// Converts an image to YUV420P in `target`. A null image changes nothing, so the previous picture,
// or the initial black, is encoded again.
void VideoEncoder::fillPicture(AVFrame *target, const QImage &image)
{
    if (image.isNull())
        return;
    // A picture of another size (640x480 from the camera becomes 360x270)
    // is fitted and centred on black instead of being read with the wrong
    // row length.
    QImage source = image.convertToFormat(QImage::Format_RGB32);
    if (source.width() != width || source.height() != height) {
        QImage canvas(width, height, QImage::Format_RGB32);
        canvas.fill(Qt::black);
        // Larger images shrink to fit, smaller ones are not enlarged: 320x240 on 360x270 is drawn
        // at offset 20,15.
        const QImage fitted = source.width() > width || source.height() > height
                                  ? source.scaled(width, height, Qt::KeepAspectRatio)
                                  : source;
        QPainter painter(&canvas);
        painter.drawImage((width - fitted.width()) / 2, (height - fitted.height()) / 2, fitted);
        painter.end();
        source = canvas;
    }
    uint8_t *luma = target->data[0];
    uint8_t *u = target->data[1];
    uint8_t *v = target->data[2];
    for (int y = 0; y < height; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        uint8_t *lumaRow = luma + y * target->linesize[0];
        uint8_t *uRow = u + (y / 2) * target->linesize[1];
        uint8_t *vRow = v + (y / 2) * target->linesize[2];
        for (int x = 0; x < width; ++x) {
            const int r = qRed(row[x]);
            const int g = qGreen(row[x]);
            const int b = qBlue(row[x]);
            // Integer form of the limited-range conversion: black gives 16, and white gives (220 *
            // 255 >> 8) + 16 = 235.
            lumaRow[x] = uint8_t(((66 * r + 129 * g + 25 * b) >> 8) + 16);
            // One chroma sample serves a 2x2 block and comes from its top left pixel, where x and
            // y are both even.
            if ((x | y) & 1)
                continue;
            // Subtracting 128 equals adding it once cut to 8 bits: grey gives -128, stored as 128,
            // and pure blue gives 111 - 128 = -17, stored as 239.
            uRow[x / 2] = uint8_t(((112 * b - 38 * r - 74 * g) >> 8) - 128);
            vRow[x / 2] = uint8_t(((112 * r - 94 * g - 18 * b) >> 8) - 128);
        }
    }
}

// Returns a negative FFmpeg error on failure, and 0 when the picture was taken or there is no open
// video stream.
int VideoEncoder::writeVideoFrame(const QImage &image)
{
    // A deep copy, independent of the caller's pixels, kept even when nothing is being recorded.
    latest = image.copy();
    if (!opened || !videoCodec)
        return 0;
    // The encoder may still hold the buffer of an earlier picture. This gives the frame a new one
    // in that case, so that a queued picture isn't overwritten.
    result = av_frame_make_writable(frame);
    if (result < 0)
        return result;
    if (videoCodec->pix_fmt == AV_PIX_FMT_YUV420P) {
        fillPicture(picture, image);
        result = av_frame_copy(frame, picture);
    } else {
        if (!scaler)
            scaler = sws_getContext(width, height, AV_PIX_FMT_YUV420P, width, height,
                                    videoCodec->pix_fmt, SWS_BICUBIC, nullptr, nullptr,
                                    nullptr);
        if (!scaler) {
            std::fputs("Could not initialize the conversion context\n", stderr);
            return 0;
        }
        fillPicture(picture, image);
        sws_scale(scaler, picture->data, picture->linesize, 0, height, frame->data,
                  frame->linesize);
        result = 0;
    }
    if (result < 0)
        return result;
    // Time is counted in pictures, not read from a clock: 30 calls advance the video by one
    // second, however far apart they come.
    frame->pts = nextPicture++;
    result = avcodec_send_frame(videoCodec, frame);
    if (result < 0)
        return result;
    result = drain(videoCodec, videoStream, true);
    return result;
}

// Encodes one frame from the start of the chunk, read as mono 16-bit samples. A shorter chunk is
// skipped, and bytes beyond the frame are not read.
void VideoEncoder::writeAudio(const QByteArray &chunk)
{
    if (!opened || !audioCodec || chunk.size() < samplesPerFrame * 2)
        return;
    AVFrame *audio = newAudioFrame(audioCodec, samplesPerFrame);
    if (!audio)
        return;
    const auto *samples = reinterpret_cast<const uint8_t *>(chunk.constData());
    if (converter) {
        result = swr_convert(converter, audio->data, samplesPerFrame, &samples, samplesPerFrame);
    } else {
        std::copy_n(samples, samplesPerFrame * 2, audio->data[0]);
        result = samplesPerFrame;
    }
    if (result > 0) {
        audio->nb_samples = result;
        // The time base is one sample, so the running sample count is the timestamp.
        audio->pts = nextSample;
        nextSample += result;
        result = avcodec_send_frame(audioCodec, audio);
        if (result >= 0) {
            ++audioFrames;
            result = drain(audioCodec, audioStream, false);
        }
    }
    // The encoder keeps its own reference to the data it needs, so the frame can go on every path.
    av_frame_free(&audio);
}

// Writes every packet the encoder has ready; AVERROR(EAGAIN) and the end
// of a flushed encoder count as done.
int VideoEncoder::drain(AVCodecContext *codec, AVStream *stream, bool countPictures)
{
    AVPacket *packet = av_packet_alloc();
    if (!packet)
        return AVERROR(ENOMEM);
    int status = 0;
    while ((status = avcodec_receive_packet(codec, packet)) >= 0) {
        // Each picture lasts one tick, the last one included.
        if (countPictures && packet->duration <= 0)
            packet->duration = 1;
        // The muxer may change the stream's time base when the header is written. With 1/15360,
        // for example, picture 3 of 1/30 s becomes 1536.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // The muxer takes over the packet's data and orders both streams by time; the emptied
        // packet is then reused.
        status = av_interleaved_write_frame(output, packet);
        if (status < 0)
            break;
        // Counts pictures written to the file, so those delayed in the encoder are added only once
        // it releases them.
        if (countPictures)
            ++frameCounter;
    }
    av_packet_free(&packet);
    return status == AVERROR(EAGAIN) || status == AVERROR_EOF ? 0 : status;
}

// Does nothing without an output, so the destructor may follow an explicit close.
void VideoEncoder::close()
{
    if (!output)
        return;
    if (opened) {
        // Pictures and samples still inside the encoders belong in the file.
        if (videoCodec && avcodec_send_frame(videoCodec, nullptr) >= 0)
            drain(videoCodec, videoStream, true);
        if (audioCodec && avcodec_send_frame(audioCodec, nullptr) >= 0)
            drain(audioCodec, audioStream, false);
        // Comes after both encoders are drained, since no packet may follow the trailer, and
        // before release() closes the file.
        result = av_write_trailer(output);
    }
    release();
}

// Also cleans up after a failed open(), when some members are still null; the FFmpeg free
// functions accept that.
void VideoEncoder::release()
{
    avcodec_free_context(&videoCodec);
    avcodec_free_context(&audioCodec);
    av_frame_free(&frame);
    av_frame_free(&picture);
    sws_freeContext(scaler);
    scaler = nullptr;
    swr_free(&converter);
    // The file handle is reached through the context, so it must be closed before the context is
    // freed.
    if (output && !(output->oformat->flags & AVFMT_NOFILE))
        avio_closep(&output->pb);
    avformat_free_context(output);
    output = nullptr;
    // The streams belonged to the context and went with it; only the pointers are cleared.
    videoStream = nullptr;
    audioStream = nullptr;
    opened = false;
}
