// Each kind of file the writer makes has the property its option promises, read back through
// libavformat and libavcodec as a player reads it: time base, B pictures, capture jitter, codec,
// what an edit list presents, an index in front of a file cut short, late starts, halved rates
// and time stamps that start again.
#include "tests/support/temp_dir.h"
#include "tools/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

namespace {

using videotool::Codec;
using videotool::Container;
using videotool::VideoSpec;

// What a player finds in a file: its video stream, its packets in file order, its pictures in
// the order they are shown, and where its top-level boxes lie (for MP4 and MOV).
struct Probe {
    AVRational timeBase{0, 1};
    AVCodecID codec = AV_CODEC_ID_NONE;
    int64_t indexedPictures = 0;
    std::vector<int64_t> pts; // file order
    std::vector<int64_t> dts;
    std::vector<int> barcodes; // shown order
    std::vector<AVPictureType> types;
    std::string brand; // the file type's major brand
    int64_t moovAt = -1;
    int64_t mdatAt = -1;
    int64_t mdatEnd = -1;
    int64_t fileSize = 0;
};

void FindTopBoxes(const std::string& path, Probe* probe) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    probe->fileSize = static_cast<int64_t>(bytes.size());
    for (size_t at = 0, size = 0; at + 12 <= bytes.size(); at += size) {
        const auto* head = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        size = size_t{head[0]} << 24 | head[1] << 16 | head[2] << 8 | head[3];
        const std::string type = bytes.substr(at + 4, 4);
        probe->brand = type == "ftyp" ? bytes.substr(at + 8, 4) : probe->brand;
        probe->moovAt = type == "moov" ? static_cast<int64_t>(at) : probe->moovAt;
        probe->mdatAt = type == "mdat" ? static_cast<int64_t>(at) : probe->mdatAt;
        probe->mdatEnd = type == "mdat" ? static_cast<int64_t>(at + size) : probe->mdatEnd;
        if (size < 8) {
            break;
        }
    }
}

// The picture's barcode, read from its brightness plane.
void TakePicture(const AVFrame* frame, Probe* probe) {
    probe->barcodes.push_back(
        videotool::ReadBarcode(frame->width, videotool::kBarcodeRows, [&](int x, int y) {
            return frame->data[0][static_cast<ptrdiff_t>(y) * frame->linesize[0] + x];
        }));
    probe->types.push_back(frame->pict_type);
}

void Decode(AVCodecContext* dec, const AVPacket* pkt, AVFrame* frame, Probe* probe) {
    if (avcodec_send_packet(dec, pkt) < 0) {
        return;
    }
    while (avcodec_receive_frame(dec, frame) >= 0) {
        TakePicture(frame, probe);
    }
}

Probe ProbeFile(const std::string& path) {
    Probe probe;
    FindTopBoxes(path, &probe);
    // The cut-short files are meant to be cut short.
    av_log_set_level(AV_LOG_FATAL);
    AVFormatContext* fc = nullptr;
    if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "libavformat cannot open " << path;
        return probe;
    }
    avformat_find_stream_info(fc, nullptr);
    const int index = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    EXPECT_GE(index, 0);
    const AVStream* st = fc->streams[std::max(index, 0)];
    probe.timeBase = st->time_base;
    probe.codec = st->codecpar->codec_id;
    probe.indexedPictures = st->nb_frames;
    AVCodecContext* dec = avcodec_alloc_context3(avcodec_find_decoder(probe.codec));
    avcodec_parameters_to_context(dec, st->codecpar);
    dec->thread_count = 1;
    EXPECT_GE(avcodec_open2(dec, nullptr, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (av_read_frame(fc, pkt) >= 0) {
        if (pkt->stream_index == index) {
            probe.pts.push_back(pkt->pts);
            probe.dts.push_back(pkt->dts);
            Decode(dec, pkt, frame, &probe);
        }
        av_packet_unref(pkt);
    }
    Decode(dec, nullptr, frame, &probe);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fc);
    return probe;
}

std::vector<int> Range(int first, int count) {
    std::vector<int> v(count);
    std::iota(v.begin(), v.end(), first);
    return v;
}

// A frame time of the written video's rate in the file's units.
int64_t FrameTime(const Probe& p, const VideoSpec& spec) {
    return av_rescale_q(1, AVRational{spec.fpsDen, spec.fps}, p.timeBase);
}

// Some packet is shown before one that came ahead of it in the file: B pictures.
bool ShownOutOfFileOrder(const Probe& p) {
    return !std::is_sorted(p.pts.begin(), p.pts.end());
}

// The longest run of B pictures one after another as they are shown.
int LongestBRun(const Probe& p) {
    int longest = 0;
    int run = 0;
    for (const AVPictureType t : p.types) {
        run = t == AV_PICTURE_TYPE_B ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Every picture within the jitter's bound of its nominal time (less the first's), and not
// every one on it.
void ExpectJitter(const Probe& p, const VideoSpec& spec) {
    std::vector<int64_t> shown = p.pts;
    std::sort(shown.begin(), shown.end());
    const int64_t frame = FrameTime(p, spec);
    const int64_t bound = frame * spec.jitterPercent / 100;
    std::vector<int64_t> off;
    for (size_t k = 0; k < shown.size(); ++k) {
        off.push_back(shown[k] - static_cast<int64_t>(k) * frame);
    }
    const auto [low, high] = std::minmax_element(off.begin(), off.end());
    EXPECT_LE(*high - *low, 2 * bound + 1);
    EXPECT_GE(*high - *low, bound);
}

VideoSpec Phone(Codec codec, Container container, int timeBase) {
    VideoSpec spec = videotool::Pan(codec, 96, 64, 150, 2);
    spec.container = container;
    spec.fps = 30;
    spec.timeBase = timeBase;
    spec.jitterPercent = 10;
    spec.jitterSeed = 7;
    return spec;
}

VideoSpec InMp4(Codec codec, int frames) {
    VideoSpec spec = videotool::Pan(codec, 96, 64, frames, 2);
    spec.container = Container::Mp4;
    return spec;
}

VideoSpec Edited(int frames, std::vector<videotool::Stretch> edits) {
    VideoSpec spec = InMp4(Codec::H264, frames);
    spec.edits = std::move(edits);
    return spec;
}

VideoSpec With(VideoSpec spec, const std::function<void(VideoSpec&)>& change) {
    change(spec);
    return spec;
}

struct FileCase {
    const char* name;
    VideoSpec spec;
    std::function<void(const Probe&, const VideoSpec&)> check;
};

void ExpectPhone(const Probe& p, const VideoSpec& spec) {
    EXPECT_EQ(p.brand, spec.container == Container::Mov ? "qt  " : "isom");
    EXPECT_EQ(p.timeBase.num, 1);
    EXPECT_EQ(p.timeBase.den, spec.timeBase);
    EXPECT_TRUE(ShownOutOfFileOrder(p));
    ExpectJitter(p, spec);
    EXPECT_EQ(p.barcodes, Range(0, spec.frames));
}

// Writes each file and checks it as a player reads it.
void WriteAndCheck(const std::vector<FileCase>& cases) {
    const std::filesystem::path& dir = stillo_test::ProcessTempDir().Path();
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / c.name).string();
        std::string error;
        ASSERT_TRUE(videotool::WriteVideo(path, c.spec, &error)) << error;
        c.check(ProbeFile(path), c.spec);
    }
}

// Time base, B pictures, jitter and codec; what an edit list presents; an index in front of
// pictures cut short.
TEST(WrittenFiles, PhoneRecordingsAreWhatTheirOptionsSay) {
    WriteAndCheck({
        {"h264-600.mov", Phone(Codec::H264, Container::Mov, 600),
         [](const Probe& p, const VideoSpec& spec) {
             ExpectPhone(p, spec);
             EXPECT_EQ(p.codec, AV_CODEC_ID_H264);
         }},
        {"h264-90k.mp4", Phone(Codec::H264, Container::Mp4, 90000), ExpectPhone},
        {"hevc-600.mov", Phone(Codec::Hevc, Container::Mov, 600),
         [](const Probe& p, const VideoSpec& spec) {
             ExpectPhone(p, spec);
             EXPECT_EQ(p.codec, AV_CODEC_ID_HEVC);
             EXPECT_EQ(LongestBRun(p), 4);
         }},
        // A player shows a stretch twice, or starts after a lead-in.
        {"repeat.mp4", Edited(240, {{0, 180}, {60, 180}}),
         [](const Probe& p, const VideoSpec&) {
             std::vector<int> shown = Range(0, 180);
             const std::vector<int> again = Range(60, 180);
             shown.insert(shown.end(), again.begin(), again.end());
             EXPECT_EQ(p.barcodes, shown);
         }},
        {"lead-in.mp4", Edited(120, {{30, 90}}),
         [](const Probe& p, const VideoSpec&) { EXPECT_EQ(p.barcodes, Range(30, 90)); }},
        // The index in front lists every picture, the pictures end early.
        {"cut.mp4",
         With(Phone(Codec::H264, Container::Mp4, 90000),
              [](VideoSpec& s) {
                  s.indexFirst = true;
                  s.cutPercent = 60;
              }),
         [](const Probe& p, const VideoSpec& spec) {
             EXPECT_GE(p.moovAt, 0);
             EXPECT_LT(p.moovAt, p.mdatAt);
             EXPECT_GT(p.mdatEnd, p.fileSize);
             EXPECT_EQ(p.indexedPictures, spec.frames);
             EXPECT_TRUE(ShownOutOfFileOrder(p));
             EXPECT_LT(p.barcodes.size(), static_cast<size_t>(spec.frames));
         }},
    });
}

// A halved rate, a late start, a chosen time base and time stamps that start again.
TEST(WrittenFiles, TimingOptionsShowInTheTimeStamps) {
    WriteAndCheck({
        {"half-rate.mp4", With(InMp4(Codec::Mpeg4, 120), [](VideoSpec& s) { s.halfRateFrom = 60; }),
         [](const Probe& p, const VideoSpec& spec) {
             for (size_t k = 1; k < p.pts.size(); ++k) {
                 EXPECT_EQ(p.pts[k] - p.pts[k - 1],
                           FrameTime(p, spec) * (static_cast<int>(k) > spec.halfRateFrom ? 2 : 1))
                     << k;
             }
         }},
        {"late.mkv",
         With(videotool::Pan(Codec::Mpeg4, 96, 64, 30, 2),
              [](VideoSpec& s) {
                  s.matroska = true;
                  s.startAt = 7;
              }),
         [](const Probe& p, const VideoSpec& spec) {
             EXPECT_EQ(p.pts.front(), FrameTime(p, spec) * spec.startAt);
         }},
        {"90k.mp4", With(InMp4(Codec::Mpeg4, 30), [](VideoSpec& s) { s.timeBase = 90000; }),
         [](const Probe& p, const VideoSpec&) {
             EXPECT_EQ(p.timeBase.num, 1);
             EXPECT_EQ(p.timeBase.den, 90000);
         }},
        // The second half's time stamps start again where the first half's did.
        {"restarted.ts",
         With(videotool::Pan(Codec::Mpeg2, 96, 64, 72, 2),
              [](VideoSpec& s) {
                  s.container = Container::MpegTs;
                  s.restartAt = 36;
              }),
         [](const Probe& p, const VideoSpec& spec) {
             ASSERT_EQ(p.dts.size(), static_cast<size_t>(spec.frames));
             for (size_t k = 1; k < p.dts.size(); ++k) {
                 EXPECT_EQ(p.dts[k] < p.dts[k - 1], static_cast<int>(k) == spec.restartAt) << k;
             }
             EXPECT_EQ(p.dts[spec.restartAt], p.dts[0]);
             EXPECT_EQ(p.barcodes, Range(0, spec.frames));
         }},
    });
}

// The same seed gives the same file; another seed other times.
TEST(WrittenFiles, TheJitterFollowsItsSeed) {
    const std::filesystem::path& dir = stillo_test::ProcessTempDir().Path();
    std::vector<std::vector<int64_t>> times;
    for (const uint32_t seed : {7U, 7U, 8U}) {
        VideoSpec spec = Phone(Codec::H264, Container::Mp4, 600);
        spec.jitterSeed = seed;
        const std::string path = (dir / ("seed-" + std::to_string(times.size()) + ".mp4")).string();
        std::string error;
        ASSERT_TRUE(videotool::WriteVideo(path, spec, &error)) << error;
        times.push_back(ProbeFile(path).pts);
    }
    EXPECT_EQ(times[0], times[1]);
    EXPECT_NE(times[0], times[2]);
}

// What cannot be written is refused with its reason.
TEST(WrittenFiles, RefusesWhatItCannotWrite) {
    const VideoSpec mp4 = Edited(60, {});
    const VideoSpec avi = videotool::Pan(Codec::Mpeg4, 96, 64, 10, 2);
    const std::vector<videotool::Stretch> five = {{0, 5}};
    const std::vector<videotool::Stretch> past = {{30, 31}};
    const std::vector<videotool::Stretch> empty = {{0, 0}};
    const struct {
        const char* name;
        VideoSpec spec;
        std::function<void(VideoSpec&)> change;
        const char* reason;
    } cases[] = {
        {"wide-jitter.mp4", mp4, [](VideoSpec& s) { s.jitterPercent = 41; }, "jitter"},
        {"coarse-jitter.avi", avi, [](VideoSpec& s) { s.jitterPercent = 10; }, "too coarse"},
        {"90k.avi", avi, [](VideoSpec& s) { s.timeBase = 90000; }, "time base"},
        {"edit.avi", avi, [&](VideoSpec& s) { s.edits = five; }, "MP4 and MOV"},
        {"edit-front.mp4", mp4,
         [&](VideoSpec& s) {
             s.edits = five;
             s.indexFirst = true;
         },
         "index follows"},
        {"edit-past.mp4", mp4,
         [](VideoSpec& s) {
             s.edits.push_back({30, 31});
         },
         "leaves"},
        {"edit-empty.mp4", mp4,
         [](VideoSpec& s) {
             s.edits.push_back({0, 0});
         },
         "stretch"},
        {"cut-all.mp4", mp4, [](VideoSpec& s) { s.cutPercent = 100; }, "cut"},
        {"hevc-turned.mp4", mp4,
         [](VideoSpec& s) {
             s.codec = Codec::Hevc;
             s.rotation = 90;
         },
         "rotated"},
    };
    const std::filesystem::path& dir = stillo_test::ProcessTempDir().Path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(
            videotool::WriteVideo((dir / c.name).string(), With(c.spec, c.change), &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// Two files alike as a player reads them (the encoder may stamp its own header differently from
// one run to the next).
void ExpectAlike(const Probe& a, const Probe& b) {
    EXPECT_EQ(a.brand, b.brand);
    EXPECT_EQ(av_cmp_q(a.timeBase, b.timeBase), 0);
    EXPECT_EQ(a.pts, b.pts);
    EXPECT_EQ(a.dts, b.dts);
    EXPECT_EQ(a.barcodes, b.barcodes);
}

// The command line's options reach the fields they name: the file reads as the fields' file.
TEST(MakeVideo, EachPhoneOptionWritesWhatItsFieldWrites) {
    const auto frames = [](VideoSpec spec) {
        spec.frames = 60;
        return spec;
    };
    const struct {
        const char* name;
        const char* options;
        VideoSpec spec;
    } cases[] = {
        {"cli-phone.mov", "--codec hevc --container mov --time-base 600 --fps 30 --jitter 10,7",
         frames(Phone(Codec::Hevc, Container::Mov, 600))},
        {"cli-edit.mp4", "--codec h264 --container mp4 --edit 0,40 --edit 10,40",
         Edited(60, {{0, 40}, {10, 40}})},
        {"cli-cut.mp4", "--codec h264 --container mp4 --index-first --cut 60",
         With(InMp4(Codec::H264, 60),
              [](VideoSpec& s) {
                  s.indexFirst = true;
                  s.cutPercent = 60;
              })},
    };
    const std::filesystem::path& dir = stillo_test::ProcessTempDir().Path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string byTool = (dir / c.name).string();
        const std::string byFields = (dir / ("fields-" + std::string(c.name))).string();
        const std::string command =
            std::string(STILLO_MAKE_VIDEO) + " --frames 60 " + c.options + " " + byTool;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::string error;
        ASSERT_TRUE(videotool::WriteVideo(byFields, c.spec, &error)) << error;
        ExpectAlike(ProbeFile(byTool), ProbeFile(byFields));
    }
}

} // namespace
