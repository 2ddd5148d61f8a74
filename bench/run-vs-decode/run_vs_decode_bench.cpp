// run_vs_decode_bench: a whole mosaic run against a plain single-threaded decode of the same
// file, in one process, at three sizes.
//
//   run_vs_decode_bench [--rounds R] [--dir DIR] [--only NAME] [--threads N]
//
// Writes three pans over a photograph-like picture (once, into DIR when given, else into a
// temporary folder): "480p" 640 x 480 MPEG-4 AVI, 480 frames; "1080p" 1920 x 1080 H.264 MP4,
// 300 frames; "2048p" 3840 x 2048 H.264 MP4, 120 frames. For each (or only NAME), R rounds
// (3 by default) each time in turn
//   decode  a plain libavcodec loop reading and decoding every picture on one thread,
//   run     the worker's work for a run over the whole file, from its start frame 1 to its
//           end frame (the count minus 1), with the trim the program starts with: StepFrame,
//           then NextFrame, AddFrame, the look whether the file goes on, and Compose, with the
//           video source deciding ahead as it chooses; beside it the time of the engine's calls
//           alone within the run,
//   grabs   the video source's StepFrame alone over the same frames, decoding ahead off.
// Prints every round and the medians, and the median of each round's ratio run / decode by the
// wall clock and by processor time (all the process's threads). --threads sets the engine's
// threads (the default: one a processor; STILLO_ENGINE_THREADS overrides either).
#include "Mosaicer.h"
#include "VideoGrabber.h"
#include "bench/decode_loop.h"
#include "tests/support/temp_dir.h"
#include "tools/video_writer.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using benchsupport::Median;
using benchsupport::Now;
using benchsupport::Stopwatch;
using benchsupport::Timed;

struct Clip {
    const char* name;
    const char* file;
    videotool::Codec codec;
    videotool::Container container;
    int width, height, frames;
    int dx; // pan along the picture, pixels a frame
};

constexpr Clip kClips[] = {
    {"480p", "pan-480p.avi", videotool::Codec::Mpeg4, videotool::Container::Own, 640, 480, 480, 3},
    {"1080p", "pan-1080p.mp4", videotool::Codec::H264, videotool::Container::Mp4, 1920, 1080, 300,
     6},
    {"2048p", "pan-2048p.mp4", videotool::Codec::H264, videotool::Container::Mp4, 3840, 2048, 120,
     12},
};

// Rows of the picture above and below the frames' path: room for its slow drift.
constexpr int kDrift = 24;

// A picture with what a photograph has: a sky-to-ground gradient, soft shapes at several
// scales, lit round objects of many sizes with hard edges, fine texture and sensor noise.
// Drawn from raw generator output only, so it is the same with every standard library.
class Photo {
public:
    Photo(int width, int height, unsigned seed) : m_w(width), m_h(height) {
        m_rgb.resize(static_cast<size_t>(3) * width * height);
        std::mt19937 rng(seed);
        const Noise coarse(width, height, 192, rng), middle(width, height, 48, rng),
            fine(width, height, 6, rng);
        for (int y = 0; y < height; ++y) {
            const double sky = static_cast<double>(y) / height;
            for (int x = 0; x < width; ++x) {
                const double a = coarse.At(x, y), b = middle.At(x, y), c = fine.At(x, y);
                uint8_t* p = Pixel(x, y);
                p[0] = Clamp(60 + 120 * sky + 70 * a + 30 * b + 14 * c);
                p[1] = Clamp(90 + 60 * sky + 50 * b - 40 * a + 14 * c);
                p[2] = Clamp(200 - 130 * sky + 40 * a + 20 * b + 14 * c);
            }
        }
        const int objects = width * height / 2500;
        for (int i = 0; i < objects; ++i) {
            const int cx = static_cast<int>(rng() % static_cast<unsigned>(width));
            const int cy = static_cast<int>(rng() % static_cast<unsigned>(height));
            const int r = 4 + static_cast<int>(rng() % 60u) * static_cast<int>(rng() % 3u + 1) / 2;
            const double base[3] = {static_cast<double>(rng() % 256u),
                                    static_cast<double>(rng() % 256u),
                                    static_cast<double>(rng() % 256u)};
            for (int y = std::max(0, cy - r); y <= std::min(height - 1, cy + r); ++y) {
                for (int x = std::max(0, cx - r); x <= std::min(width - 1, cx + r); ++x) {
                    const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    if (d2 > r * r) {
                        continue;
                    }
                    // Lit from the top left.
                    const double light =
                        0.6 + 0.4 * (1.0 - static_cast<double>(x - cx + y - cy) / (2.0 * r + 1));
                    uint8_t* p = Pixel(x, y);
                    for (int k = 0; k < 3; ++k) {
                        p[k] = Clamp(base[k] * light + 8 * fine.At(x, y));
                    }
                }
            }
        }
        for (uint8_t& v : m_rgb) {
            v = Clamp(v + static_cast<int>(rng() % 7u) - 3);
        }
    }

    // The window of w x h pixels whose top-left corner is (x0, y0), rows from the top.
    void Cut(int x0, int y0, int w, int h, std::vector<uint8_t>* rgb) const {
        for (int y = 0; y < h; ++y) {
            std::memcpy(rgb->data() + static_cast<size_t>(3) * w * y, Pixel(x0, y0 + y),
                        static_cast<size_t>(3) * w);
        }
    }

private:
    // Smooth noise: random values on a lattice of the given spacing, blended between.
    class Noise {
    public:
        Noise(int width, int height, int spacing, std::mt19937& rng)
            : m_spacing(spacing), m_cols(width / spacing + 2) {
            m_values.resize(static_cast<size_t>(m_cols) * (height / spacing + 2));
            for (double& v : m_values) {
                v = static_cast<double>(rng() % 2001u) / 1000.0 - 1.0;
            }
        }
        double At(int x, int y) const {
            const int i = x / m_spacing, j = y / m_spacing;
            const double u = static_cast<double>(x % m_spacing) / m_spacing;
            const double v = static_cast<double>(y % m_spacing) / m_spacing;
            auto at = [&](int a, int b) { return m_values[static_cast<size_t>(b) * m_cols + a]; };
            const double top = at(i, j) * (1 - u) + at(i + 1, j) * u;
            const double bottom = at(i, j + 1) * (1 - u) + at(i + 1, j + 1) * u;
            return top * (1 - v) + bottom * v;
        }

    private:
        int m_spacing;
        int m_cols;
        std::vector<double> m_values;
    };

    static uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); }
    uint8_t* Pixel(int x, int y) { return &m_rgb[(static_cast<size_t>(y) * m_w + x) * 3]; }
    const uint8_t* Pixel(int x, int y) const {
        return &m_rgb[(static_cast<size_t>(y) * m_w + x) * 3];
    }

    int m_w;
    int m_h;
    std::vector<uint8_t> m_rgb;
};

// Writes the clip's pan unless the file is there already.
bool WriteClip(const Clip& clip, const std::string& path) {
    std::unique_ptr<Photo> photo;
    videotool::VideoSpec spec =
        videotool::Pan(clip.codec, clip.width, clip.height, clip.frames, clip.dx);
    spec.container = clip.container;
    spec.picture = [&](int n, std::vector<uint8_t>* rgb) {
        if (!photo) {
            photo = std::make_unique<Photo>(clip.width + clip.frames * clip.dx + 1,
                                            clip.height + 2 * kDrift + 1, 2026);
        }
        const int drift = static_cast<int>(std::lround(kDrift * std::sin(n / 37.0)));
        photo->Cut(n * clip.dx, kDrift + drift, clip.width, clip.height, rgb);
    };
    std::string error;
    if (!videotool::WriteVideoIfMissing(path, spec, &error)) {
        std::fprintf(stderr, "run_vs_decode_bench: cannot write %s: %s\n", path.c_str(),
                     error.c_str());
        return false;
    }
    return true;
}

// The run over the whole file, or the grabs alone; engine: the engine's calls alone.
struct RunTimes {
    bool ok = false;
    Timed whole;
    double engine = 0;
    int threads = 0;
};

RunTimes Run(const std::string& path, bool grabsOnly, int threads) {
    RunTimes r;
    std::vector<uint8_t> preview(framebuffer::kLentBytes);
    std::vector<uint8_t> frame(framebuffer::kLentBytes);
    CVideoGrabber grabber(preview.data(), frame.data(), 4, preview.size(), frame.size());
    int w = 0, h = 0;
    const int count = grabber.Open(path.c_str(), &w, &h, 1, 0);
    if (count < 3) {
        std::fprintf(stderr, "run_vs_decode_bench: %s opens with %d frames\n", path.c_str(), count);
        return r;
    }
    if (grabsOnly) {
        grabber.SetLookAhead(false);
    }
    grabber.GrabFrame(1, CVideoGrabber::PreviewScale(w, h), 1, 0);
    // The program's start and end frames after loading, and its trim of 2 % each side.
    const int start = 1, end = count - 1, frames = end - start;
    const int trimRows = 2 * h / 100, trimCols = 2 * w / 100;
    CMosaicer mosaicer;
    mosaicer.SetEngineThreads(threads);
    if (mosaicer.Init("c:", w, h, trimRows, h - 1 - (2 * h + 99) / 100, trimCols,
                      w - 1 - (2 * w + 99) / 100, frames, 0) != 1) {
        std::fprintf(stderr, "run_vs_decode_bench: the engine did not start\n");
        return r;
    }
    r.threads = mosaicer.EngineThreadCount();
    grabber.m_nStep = 1;
    grabber.m_nCurrentFrame = start;
    grabber.m_bPlaying = 1;
    int failures = 0;
    const Stopwatch watch;
    for (int n = 0; n < frames; ++n) {
        grabber.StepFrame();
        if (grabsOnly) {
            continue;
        }
        const uint8_t* bits = grabber.FrameBuffer();
        const size_t bytes = grabber.FrameBufferBytes();
        const double e0 = Now();
        if (n > 0) {
            mosaicer.NextFrame();
        }
        mosaicer.AddFrame(bits, bytes);
        r.engine += Now() - e0;
        if (n == 0) {
            continue;
        }
        const bool last = n == frames - 1 || !grabber.NextStepDelivers();
        const double c0 = Now();
        if (mosaicer.Compose(n, last) == kComposeFailed) {
            ++failures;
        }
        r.engine += Now() - c0;
    }
    r.whole = watch.Stop(frames);
    r.ok = failures == 0 && grabber.m_nCurrentFrame == end;
    if (!r.ok) {
        std::fprintf(stderr, "run_vs_decode_bench: %s: %d failed frames, ended at %d of %d\n",
                     path.c_str(), failures, grabber.m_nCurrentFrame.load(), end);
    }
    return r;
}

bool Bench(const Clip& clip, const std::string& path, int rounds, int threads) {
    std::vector<double> decode, decodeCpu, run, runCpu, engine, grabs, ratio, ratioCpu;
    int engineThreads = 0;
    for (int round = 0; round < rounds; ++round) {
        const Timed plain = benchsupport::PlainDecodeLoop(path.c_str(), false);
        const RunTimes whole = Run(path, false, threads);
        const RunTimes grabbed = Run(path, true, threads);
        if (plain.frames == 0 || !whole.ok || !grabbed.ok) {
            return false;
        }
        engineThreads = whole.threads;
        decode.push_back(plain.wall);
        decodeCpu.push_back(plain.cpu);
        run.push_back(whole.whole.wall);
        runCpu.push_back(whole.whole.cpu);
        engine.push_back(whole.engine);
        grabs.push_back(grabbed.whole.wall);
        ratio.push_back(whole.whole.wall / plain.wall);
        ratioCpu.push_back(whole.whole.cpu / plain.cpu);
        std::printf("  round %d: decode %.3f s (%d pictures), run %.3f s (%d frames; engine "
                    "%.3f s), grabs %.3f s, run / decode %.2f\n",
                    round + 1, plain.wall, plain.frames, whole.whole.wall, whole.whole.frames,
                    whole.engine, grabbed.whole.wall, ratio.back());
    }
    std::printf("%-6s %dx%d %s, %d frames, engine on %d thread%s, medians of %d rounds:\n",
                clip.name, clip.width, clip.height, videotool::CodecName(clip.codec), clip.frames,
                engineThreads, engineThreads == 1 ? "" : "s", rounds);
    std::printf("  plain decode %.3f s   run %.3f s   ratio %.2f   (processor time: decode "
                "%.3f s, run %.3f s, ratio %.2f)\n",
                Median(decode), Median(run), Median(ratio), Median(decodeCpu), Median(runCpu),
                Median(ratioCpu));
    std::printf("  split: engine calls within the run %.3f s, the video source's grabs alone "
                "%.3f s\n",
                Median(engine), Median(grabs));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    int threads = 0;
    std::string dir;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--threads") {
            threads = std::atoi(argv[i + 1]);
        } else if (option == "--dir") {
            dir = argv[i + 1];
        } else if (option == "--only") {
            only = argv[i + 1];
        } else {
            std::fprintf(stderr, "run_vs_decode_bench: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    const stillo_test::TempDir temp("stillo-run-vs-decode");
    bool ok = true;
    for (const Clip& clip : kClips) {
        if (!only.empty() && only != clip.name) {
            continue;
        }
        const std::string path = dir.empty() ? temp.File(clip.file) : dir + "/" + clip.file;
        ok = WriteClip(clip, path) && Bench(clip, path, rounds, threads) && ok;
        std::fflush(stdout);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident %.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return ok ? 0 : 1;
}
