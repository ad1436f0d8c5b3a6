#include "media/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <QMutex>

#include <cmath>
#include <vector>
#include <cstdlib>

namespace {

bool sideFits(int width, int height)
{
    return width > 0 && height > 0 && width <= VideoDecoder::maxPictureSide
           && height <= VideoDecoder::maxPictureSide;
}

// Picture buffers are kept for reuse once no image holds them: a fresh
// multi-megabyte buffer per picture costs more in page faults than the
// conversion itself. A few of the last size used are kept, nothing else.
class PictureBuffers
{
public:
    uchar *take(size_t size)
    {
        QMutexLocker lock(&mutex);
        if (size == bufferSize && !free.empty()) {
            uchar *buffer = free.back();
            free.pop_back();
            return buffer;
        }
        return static_cast<uchar *>(av_malloc(size));
    }

    static void give(void *info)
    {
        auto *held = static_cast<Held *>(info);
        held->pool->put(held->buffer, held->size);
        delete held;
    }

    struct Held
    {
        PictureBuffers *pool;
        uchar *buffer;
        size_t size;
    };

private:
    void put(uchar *buffer, size_t size)
    {
        QMutexLocker lock(&mutex);
        if (size != bufferSize) {
            for (uchar *b : free)
                av_free(b);
            free.clear();
            bufferSize = size;
        }
        if (free.size() < keep)
            free.push_back(buffer);
        else
            av_free(buffer);
    }

    static constexpr size_t keep = 3;
    QMutex mutex;
    std::vector<uchar *> free;
    size_t bufferSize = 0;
};

// Lives until exit: images may outlive every decoder.
PictureBuffers &pictureBuffers()
{
    static PictureBuffers *pool = new PictureBuffers;
    return *pool;
}

// An RGB888 picture over one of those buffers, with rows aligned and room
// after the last one: the scaler's vector code writes whole blocks, past the
// end of a tightly packed row.
QImage newPicture(int width, int height)
{
    const int stride = FFALIGN(width * 3, 64);
    const size_t size = size_t(stride) * size_t(height + 1);
    uchar *buffer = pictureBuffers().take(size);
    if (!buffer)
        return {};
    auto *held = new PictureBuffers::Held{&pictureBuffers(), buffer, size};
    return QImage(buffer, width, height, stride, QImage::Format_RGB888, &PictureBuffers::give, held);
}

} // namespace

VideoDecoder::VideoDecoder() = default;

VideoDecoder::~VideoDecoder()
{
    close();
}

int VideoDecoder::readRotation(const void *streamPtr)
{
    const auto *stream = static_cast<const AVStream *>(streamPtr);
    // Current muxers store the display matrix (counter-clockwise); older files
    // carry a clockwise "rotate" tag.
    size_t size = 0;
    const uint8_t *matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix && size >= 9 * sizeof(int32_t)) {
        const double ccw = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
        if (!std::isnan(ccw)) {
            const int cw = int(std::lround(-ccw)) % 360;
            return cw < 0 ? cw + 360 : cw;
        }
    }
    const AVDictionaryEntry *tag = av_dict_get(stream->metadata, "rotate", nullptr, 0);
    if (!tag)
        return 0;
    const int cw = int(std::strtol(tag->value, nullptr, 10) % 360);
    return cw < 0 ? cw + 360 : cw;
}

bool VideoDecoder::openFromMemory(const QByteArray &bytes)
{
    close();
    if (!input.open(bytes))
        return false;
    videoStream = input.firstStream(AVMEDIA_TYPE_VIDEO);
    audioStream = input.firstStream(AVMEDIA_TYPE_AUDIO);
    if (videoStream < 0) {
        close();
        return false;
    }
    const AVStream *stream = input.format()->streams[videoStream];
    rotationDegrees = readRotation(stream);
    // A rate of 0/x, x/0 or one that truncates to 0 (1/2) would give no frame
    // period; such streams play at 30.
    const AVRational rate = stream->r_frame_rate;
    framesPerSecond = (rate.num > 0 && rate.den > 0) ? rate.num / rate.den : 0;
    if (framesPerSecond <= 0)
        framesPerSecond = 30;
    timeBase[0] = stream->time_base.num;
    timeBase[1] = stream->time_base.den;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        streamLength = stream->duration;
    else if (input.format()->duration > 0 && timeBase[0] > 0 && timeBase[1] > 0)
        streamLength = av_rescale_q(input.format()->duration, AV_TIME_BASE_Q, stream->time_base);
    if (timeBase[1] > 0)
        durationSeconds = double(streamLength) * timeBase[0] / timeBase[1];
    if (!openDecoder()) {
        close();
        return false;
    }
    open = true;
    return true;
}

bool VideoDecoder::openDecoder()
{
    const AVCodecParameters *params = input.format()->streams[videoStream]->codecpar;
    if (!sideFits(params->width, params->height))
        return false;
    const AVCodec *codec = avcodec_find_decoder(params->codec_id);
    if (!codec)
        return false;
    codecContext = avcodec_alloc_context3(codec);
    if (!codecContext || avcodec_parameters_to_context(codecContext, params) < 0)
        return false;
    if (avcodec_open2(codecContext, codec, nullptr) < 0)
        return false;
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    return frame && packet;
}

bool VideoDecoder::seekNextFrame()
{
    pictureValid = false;
    if (!open)
        return false;
    if (!receivePicture() || !convertPicture())
        return false;
    pictureValid = true;
    return true;
}

// Feeds video packets until the decoder gives a picture. At the end of the
// data the decoder is drained, so its delayed pictures still come out.
bool VideoDecoder::receivePicture()
{
    for (;;) {
        const int got = avcodec_receive_frame(codecContext, frame);
        if (got == 0)
            return true;
        if (got != AVERROR(EAGAIN) || draining)
            return false;
        const int read = av_read_frame(input.format(), packet);
        if (read < 0) {
            draining = true;
            if (avcodec_send_packet(codecContext, nullptr) < 0)
                return false;
            continue;
        }
        const bool ours = packet->stream_index == videoStream;
        const int sent = ours ? avcodec_send_packet(codecContext, packet) : 0;
        av_packet_unref(packet);
        // A damaged packet is skipped; the decoder conceals what it can.
        if (sent < 0 && sent != AVERROR_INVALIDDATA)
            return false;
    }
}

bool VideoDecoder::convertPicture()
{
    const int width = frame->width;
    const int height = frame->height;
    if (!sideFits(width, height) || frame->format < 0) {
        av_frame_unref(frame);
        return false;
    }
    scaler = sws_getCachedContext(scaler, width, height, AVPixelFormat(frame->format), width,
                                  height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    QImage image;
    if (scaler)
        image = newPicture(width, height);
    bool done = false;
    if (!scaler) {
        printf("Cannot initialize the conversion context!\n");
    } else if (!image.isNull()) {
        // Rows are written at the image's own stride.
        uint8_t *const dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
        done = sws_scale(scaler, frame->data, frame->linesize, 0, height, dst, dstStride) == height;
    }
    // A picture without a time keeps the previous one's.
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        pictureTime = frame->best_effort_timestamp;
    else if (frame->pts != AV_NOPTS_VALUE)
        pictureTime = frame->pts;
    pictureDuration = frame->pkt_duration;
    av_frame_unref(frame);
    if (done)
        picture = image;
    return done;
}

bool VideoDecoder::getFrame(QImage &image) const
{
    image = picture;
    return pictureValid;
}

void VideoDecoder::close()
{
    sws_freeContext(scaler);
    scaler = nullptr;
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codecContext);
    input.close();
    videoStream = audioStream = -1;
    draining = false;
    framesPerSecond = 30;
    rotationDegrees = 0;
    durationSeconds = 0;
    timeBase[0] = timeBase[1] = 1;
    streamLength = pictureTime = pictureDuration = 0;
    picture = QImage();
    pictureValid = false;
    open = false;
}
