#pragma once

#include "media/MediaMaker.h"

// The media module's maker, on the FFmpeg classes. Programs that link those
// classes themselves (tests, benchmarks) install one with
// MediaModule::install.
//
// Thread: any thread.
class PeltoMediaMaker : public MediaMaker
{
public:
    std::unique_ptr<VoiceResampler> voiceResampler(int inputRate, int outputRate) override;
    std::unique_ptr<VideoDecoder> videoDecoder() override;
    std::unique_ptr<VideoEncoder> videoEncoder() override;
    VideoPlayer *videoPlayer(QWidget *screen) override;
    bool hasPlayableStreams(const QString &file) override;
};
