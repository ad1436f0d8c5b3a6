/*
 * Lets libavformat demux a media file from a byte array. open picks the container format, keeps
 * the bytes, wraps readPacket and seek in an AVIOContext and gives that to the format context.
 * Both callbacks work on data and position through the opaque pointer to this object, so the
 * object must stay at its address while open. close takes everything down in the reverse order and
 * also cleans up after a partly finished open.
 */
#include "media/MediaMemoryInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <cstring>

namespace {

constexpr int ioBufferSize = 32768;
// FFmpeg's own probe reads at most this much of a stream.
constexpr int probeLimit = 1 << 20;

// Image demuxers turn a single picture into a one-frame "video"; a picture is
// not a video message.
bool isStillPictureFormat(const char *name)
{
    // The demuxers for single pictures are named like png_pipe: length 8 less the 5 of the suffix
    // compares from index 3.
    const size_t len = std::strlen(name);
    const char pipe[] = "_pipe";
    if (len >= sizeof(pipe) - 1 && std::strcmp(name + len - (sizeof(pipe) - 1), pipe) == 0)
        return true;
    for (const char *still : {"image2", "gif", "apng"}) {
        if (std::strcmp(name, still) == 0)
            return true;
    }
    return false;
}

int refuseNestedOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    // libavformat calls io_open when a demuxer wants another resource, and the error makes that
    // attempt fail.
    return AVERROR(EPERM);
}

const AVInputFormat *probe(const QByteArray &bytes)
{
    const int size = int(qMin<qint64>(bytes.size(), probeLimit));
    // libavformat requires zeroed padding after the probed bytes, which the caller's array does
    // not promise, hence the copy.
    QByteArray buffer(size + AVPROBE_PADDING_SIZE, '\0');
    std::memcpy(buffer.data(), bytes.constData(), size_t(size));
    AVProbeData pd;
    pd.filename = "";
    pd.buf = reinterpret_cast<unsigned char *>(buffer.data());
    pd.buf_size = size;
    pd.mime_type = nullptr;
    return av_probe_input_format(&pd, 1);
}

} // namespace

MediaMemoryInput::~MediaMemoryInput()
{
    close();
}

int MediaMemoryInput::readPacket(void *opaque, unsigned char *buf, int size)
{
    auto *self = static_cast<MediaMemoryInput *>(opaque);
    const qint64 left = self->data.size() - self->position;
    // The end has to be reported as AVERROR_EOF, not as 0 bytes. Reading 40000 bytes in requests
    // of 32768 gives 32768, then 7232, then the end.
    if (left <= 0)
        return AVERROR_EOF;
    const int n = int(qMin<qint64>(left, size));
    std::memcpy(buf, self->data.constData() + self->position, size_t(n));
    self->position += n;
    return n;
}

int64_t MediaMemoryInput::seek(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<MediaMemoryInput *>(opaque);
    const qint64 size = self->data.size();
    qint64 target;
    // AVSEEK_FORCE is only a hint that may be combined with the mode, so it is masked out first.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        // A question about the size, not a move: position stays.
        return size;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = self->position + offset;
        break;
    case SEEK_END:
        target = size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    // A target equal to the size is allowed, and the next read then reports the end. A refused
    // target leaves position unchanged.
    if (target < 0 || target > size)
        return AVERROR(EINVAL);
    self->position = target;
    return target;
}

bool MediaMemoryInput::open(const QByteArray &bytes, const char *forcedFormat)
{
    close();
    if (bytes.isEmpty())
        return false;
    const AVInputFormat *format = forcedFormat ? av_find_input_format(forcedFormat) : probe(bytes);
    if (!format || isStillPictureFormat(format->name))
        return false;

    data = bytes;
    position = 0;
    // The buffer must come from av_malloc, as libavformat may free it and put another in its
    // place.
    auto *buffer = static_cast<unsigned char *>(av_malloc(ioBufferSize));
    if (!buffer)
        return false;
    io = avio_alloc_context(buffer, ioBufferSize, 0, this, &MediaMemoryInput::readPacket, nullptr,
                            &MediaMemoryInput::seek);
    if (!io) {
        av_free(buffer);
        return false;
    }
    formatContext = avformat_alloc_context();
    if (!formatContext) {
        close();
        return false;
    }
    // Set before avformat_open_input, which then reads through io and does not open the name it is
    // given.
    formatContext->pb = io;
    formatContext->flags |= AVFMT_FLAG_CUSTOM_IO;
    formatContext->io_open = refuseNestedOpen;
    // avformat_open_input frees the context on failure.
    if (avformat_open_input(&formatContext, "dummy_file", format, nullptr) < 0) {
        formatContext = nullptr;
        close();
        return false;
    }
    if (avformat_find_stream_info(formatContext, nullptr) < 0) {
        close();
        return false;
    }
    return true;
}

void MediaMemoryInput::close()
{
    // The demuxer goes first because it still refers to io. The custom I/O flag leaves io to us.
    if (formatContext)
        avformat_close_input(&formatContext);
    if (io) {
        // Frees the buffer io holds now, which need not be the one allocated in open. Freeing the
        // context alone would leak it.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    data.clear();
    position = 0;
}

int MediaMemoryInput::firstStream(int mediaType) const
{
    // With nothing open the answer is the same as for a missing stream.
    if (!formatContext)
        return -1;
    for (unsigned i = 0; i < formatContext->nb_streams; ++i) {
        if (formatContext->streams[i]->codecpar->codec_type == mediaType)
            return int(i);
    }
    return -1;
}
