// What the benchmarks of the video source measure against: a plain libavcodec loop that reads
// and decodes every picture of a file on one thread, as the least any reader pays for a frame,
// and the clocks and medians they report with.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <vector>

namespace benchsupport {

inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The processor time of the whole process (all its threads), which other programs on a busy
// machine do not disturb.
inline double CpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Seconds by the wall clock and of processor time, and the frames they were spent on.
struct Timed {
    int frames = 0;
    double wall = 0;
    double cpu = 0;
};

class Stopwatch {
public:
    Stopwatch() : m_wall(Now()), m_cpu(CpuNow()) {}
    Timed Stop(int frames) const { return Timed{frames, Now() - m_wall, CpuNow() - m_cpu}; }

private:
    double m_wall;
    double m_cpu;
};

// Reads and decodes every picture of the file's first video stream with one decoder thread;
// with convert, each picture is also converted to 24-bit BGR. frames 0 when the file could not
// be opened.
inline Timed PlainDecodeLoop(const char* path, bool convert) {
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path, nullptr, nullptr) < 0) {
        return Timed{};
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        avformat_close_input(&fmt);
        return Timed{};
    }
    const int si = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec =
        si < 0 ? nullptr : avcodec_find_decoder(fmt->streams[si]->codecpar->codec_id);
    AVCodecContext* dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (dec == nullptr) {
        avformat_close_input(&fmt);
        return Timed{};
    }
    avcodec_parameters_to_context(dec, fmt->streams[si]->codecpar);
    dec->thread_type = FF_THREAD_SLICE;
    dec->thread_count = 1;
    avcodec_open2(dec, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<uint8_t> bgr(static_cast<size_t>(3) * dec->width * dec->height);
    int n = 0;
    const Stopwatch watch;
    auto take = [&] {
        while (avcodec_receive_frame(dec, frame) == 0) {
            if (convert) {
                sws = sws_getCachedContext(sws, frame->width, frame->height,
                                           static_cast<AVPixelFormat>(frame->format), frame->width,
                                           frame->height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr,
                                           nullptr, nullptr);
                uint8_t* dst[4] = {bgr.data(), nullptr, nullptr, nullptr};
                int stride[4] = {3 * frame->width, 0, 0, 0};
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
            }
            ++n;
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == si) {
            avcodec_send_packet(dec, pkt);
            take();
        }
        av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    take();
    const Timed timed = watch.Stop(n);
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return timed;
}

} // namespace benchsupport
