// video_decode_bench FILE [RANDOM]: every frame of FILE's first video stream through the frame
// source, in order, into rows of the caller's, then RANDOM grabs (0 by default) at frames drawn
// with a fixed seed; prints the count and the frames a second of each. Meant to be timed as a
// whole process, once with STILLO_DECODE_THREADS=1 and once without.
#include "platform/media/frame_decoder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: video_decode_bench FILE [RANDOM]\n");
        return 2;
    }
    const int randomGrabs = argc > 2 ? std::atoi(argv[2]) : 0;
    media::FrameDecoder decoder;
    int stream = -1;
    if (decoder.OpenFile(argv[1]) >= 0) {
        for (int i = 0; i < decoder.StreamCount() && stream < 0; ++i) {
            stream = decoder.StreamType(i) == media::MajorType::Video ? i : -1;
        }
    }
    if (stream < 0 || decoder.OpenStream(stream) < 0) {
        std::fprintf(stderr, "video_decode_bench: cannot open %s\n", argv[1]);
        return 1;
    }
    const int64_t count = decoder.FrameCount();
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(3) * decoder.Width();
    std::vector<uint8_t> rows(static_cast<size_t>(pitch) * decoder.Height());
    const media::PictureRows target{rows.data(), pitch};
    int64_t delivered = 0;
    const auto sink = [&](const media::PictureRows&) { ++delivered; };
    const double t0 = Now();
    for (int64_t n = 0; n < count; ++n) {
        decoder.DecodeFrameInto(n, target, sink);
    }
    const double t1 = Now();
    std::mt19937 rng(1);
    std::uniform_int_distribution<int64_t> pick(0, count - 1);
    for (int i = 0; i < randomGrabs; ++i) {
        decoder.DecodeFrameInto(pick(rng), target, sink);
    }
    const double t2 = Now();
    std::printf("%lld of %lld frames delivered, %dx%d\n", static_cast<long long>(delivered),
                static_cast<long long>(count), decoder.Width(), decoder.Height());
    std::printf("sequential: %.1f frames/s\n", static_cast<double>(count) / (t1 - t0));
    if (randomGrabs > 0) {
        std::printf("random: %.2f ms a grab\n", 1000.0 * (t2 - t1) / randomGrabs);
    }
    return delivered >= count ? 0 : 1;
}
