#pragma once

#include <QString>

#include <memory>

class QWidget;
class VideoDecoder;
class VideoEncoder;
class VideoPlayer;
class VoiceResampler;

// Makes the objects that do the video and voice work on FFmpeg, which the
// program does not link: the media module (MediaModule) implements this. The
// program names the classes it gets but links none of them; it calls only
// their virtual members, which reach the module's code through each object's
// own table, so every member the program calls is virtual there.
//
// Thread: the makers run on the caller's thread; each object keeps the
// threading its class describes.
class MediaMaker
{
public:
    virtual ~MediaMaker() = default;

    // A converter of mono 16-bit samples between the rates; see
    // VoiceResampler for one that is not valid.
    virtual std::unique_ptr<VoiceResampler> voiceResampler(int inputRate, int outputRate) = 0;
    // A decoder with nothing open.
    virtual std::unique_ptr<VideoDecoder> videoDecoder() = 0;
    // An encoder not yet opened.
    virtual std::unique_ptr<VideoEncoder> videoEncoder() = 0;
    // The video player window over `screen`, not yet shown; the caller owns it.
    virtual VideoPlayer *videoPlayer(QWidget *screen) = 0;
    // Whether the file holds H.263 or H.264 pictures and AAC sound.
    virtual bool hasPlayableStreams(const QString &file) = 0;
};
