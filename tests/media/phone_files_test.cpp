// Files as phones and cameras write them: B pictures with capture times that jitter around the
// nominal rate, QuickTime and 90 kHz time bases, HEVC, edit lists, recordings broken off. Every
// frame number shows its one picture forwards, backwards and at random, the last included.
#include "video_fixture.h"

#include "platform/media/frame_decoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <set>

using namespace media_test;
using videotool::Codec;
using videotool::Container;
using videotool::VideoSpec;

namespace {

VideoSpec Phone(Codec codec, Container container, int timeBase, uint32_t seed) {
    VideoSpec spec = videotool::Pan(codec, 96, 64, 150, 2);
    spec.container = container;
    spec.fps = 30;
    spec.timeBase = timeBase;
    spec.jitterPercent = 40;
    spec.jitterSeed = seed;
    return spec;
}

VideoSpec Edited(int frames, std::vector<videotool::Stretch> edits) {
    VideoSpec spec = videotool::Pan(Codec::H264, 96, 64, frames, 2);
    spec.container = Container::Mp4;
    spec.edits = std::move(edits);
    return spec;
}

VideoSpec Cut(VideoSpec spec, int percent) {
    spec.indexFirst = true;
    spec.cutPercent = percent;
    return spec;
}

// The barcodes a player finds whole in a file broken off: those of the packets read in full
// (a packet cut short is marked damaged), numbered by their presentation times. A picture
// decoded from whole packets has whole references too, as they come before it in the file.
std::set<int> WholePictures(const std::string& path, const VideoSpec& spec) {
    std::set<int> whole;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return whole;
    }
    avformat_find_stream_info(fmt, nullptr);
    const AVRational tb = fmt->streams[0]->time_base;
    AVPacket* pkt = av_packet_alloc();
    int64_t first = AV_NOPTS_VALUE;
    std::vector<int64_t> times;
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == 0 && !(pkt->flags & AV_PKT_FLAG_CORRUPT)) {
            times.push_back(pkt->pts);
        }
        if (pkt->stream_index == 0 && (first == AV_NOPTS_VALUE || pkt->pts < first)) {
            first = pkt->pts;
        }
        av_packet_unref(pkt);
    }
    for (const int64_t t : times) {
        whole.insert(
            static_cast<int>(av_rescale_q(t - first, tb, AVRational{spec.fpsDen, spec.fps})));
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return whole;
}

// A copy of a file's pictures in another container: the same packets, with new times where
// retime is given (the packet and the length of a frame in the stream's units).
std::string Copy(const std::string& from, const std::string& name, const char* format,
                 const std::function<void(AVPacket*, int64_t)>& retime) {
    const std::string path = (TempDir() / name).string();
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    EXPECT_GE(avformat_open_input(&in, from.c_str(), nullptr, nullptr), 0);
    EXPECT_GE(avformat_find_stream_info(in, nullptr), 0);
    EXPECT_GE(avformat_alloc_output_context2(&out, nullptr, format, path.c_str()), 0);
    const AVStream* source = in->streams[0];
    AVStream* st = avformat_new_stream(out, nullptr);
    avcodec_parameters_copy(st->codecpar, source->codecpar);
    st->codecpar->codec_tag = 0;
    st->time_base = source->time_base;
    EXPECT_GE(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    EXPECT_GE(avformat_write_header(out, nullptr), 0);
    const int64_t frame = av_rescale_q(1, av_inv_q(source->avg_frame_rate), source->time_base);
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(in, pkt) >= 0) {
        if (retime) {
            retime(pkt, frame);
        }
        av_packet_rescale_ts(pkt, source->time_base, st->time_base);
        av_interleaved_write_frame(out, pkt);
    }
    av_write_trailer(out);
    av_packet_free(&pkt);
    avio_closep(&out->pb);
    avformat_free_context(out);
    avformat_close_input(&in);
    return path;
}

// Presented at other times: the first picture too moved off its nominal time, by up to 35
// hundredths of a frame time as capture jitter is, while the decode times stay evenly spaced
// (a sample table of one duration, the jitter in the composition offsets, as phones write).
// Numbered by the decode times, two pictures would fall on one number.
void Rejitter(AVPacket* pkt, int64_t frame) {
    const int64_t k = pkt->pts / frame;
    const int64_t jitter = k == 0 ? 35 : (k * 7919 % 71) - 35;
    pkt->pts += jitter * frame / 100;
    pkt->dts -= frame;
}

struct PhoneCase {
    std::string name;
    VideoSpec spec;
    int count;                         // frames counted once every frame was grabbed
    std::function<int(int)> barcodeOf; // of frame n
    // The file tried: a copy of the one written in this container, its times changed so.
    const char* copyFormat = nullptr;
    std::function<void(AVPacket*, int64_t)> retime = {};
};

std::vector<PhoneCase> PhoneCases() {
    const auto same = [](int n) { return n; };
    std::vector<PhoneCase> cases;
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
        const std::string s = std::to_string(seed);
        cases.push_back(
            {"h264-600-" + s + ".mov", Phone(Codec::H264, Container::Mov, 600, seed), 150, same});
        cases.push_back(
            {"h264-90k-" + s + ".mp4", Phone(Codec::H264, Container::Mp4, 90000, seed), 150, same});
        cases.push_back(
            {"hevc-600-" + s + ".mov", Phone(Codec::Hevc, Container::Mov, 600, seed), 150, same});
    }
    cases.push_back({"hevc-90k.mp4", Phone(Codec::Hevc, Container::Mp4, 90000, 7), 150, same});
    for (const Codec codec : {Codec::H264, Codec::Hevc}) {
        VideoSpec even = Phone(codec, Container::Mp4, 600, 1);
        even.jitterPercent = 0;
        const std::string name = std::string("rejittered-") + videotool::CodecName(codec);
        cases.push_back({name + ".mp4", even, 150, same, "mp4", Rejitter});
    }
    // Elementary streams: times a parser makes up in decode order, or none.
    const std::pair<Codec, const char*> elementary[] = {
        {Codec::Mpeg1, "mpeg1video"}, {Codec::Mpeg4, "m4v"}, {Codec::Mpeg4BFrames, "m4v"}};
    for (const auto& [codec, format] : elementary) {
        cases.push_back(
            {std::string("elementary-") + videotool::CodecName(codec) + ExtensionOf(codec),
             videotool::Pan(codec, 96, 64, 60, 9), 60, same, format});
    }
    // A stretch shown twice, and a lead-in left out, as a player shows them.
    cases.push_back({"repeat.mp4", Edited(240, {{0, 180}, {60, 180}}), 360,
                     [](int n) { return n < 180 ? n : n - 120; }});
    cases.push_back({"lead-in.mp4", Edited(120, {{30, 90}}), 90, [](int n) { return n + 30; }});
    return cases;
}

// Grabs frame n; the barcode it shows, -1 when none was delivered.
int Grab(media::FrameDecoder& decoder, int64_t n) {
    int got = -1;
    const media::HRESULT hr = decoder.DecodeFrame(
        n, [&](const uint8_t* p, size_t) { got = BarcodeOfBottomUp(p, 96, 64); });
    return hr == media::S_OK ? got : -1;
}

// Every frame in the order given shows its barcode.
void ExpectOrder(media::FrameDecoder& decoder, const std::vector<int>& order,
                 const std::function<int(int)>& barcodeOf, const char* how) {
    for (const int n : order) {
        ASSERT_EQ(Grab(decoder, n), barcodeOf(n)) << how << " frame " << n;
    }
}

void ExpectEveryOrder(const std::string& path, int count,
                      const std::function<int(int)>& barcodeOf) {
    media::FrameDecoder decoder;
    ASSERT_EQ(decoder.OpenFile(path), media::S_OK);
    ASSERT_EQ(decoder.OpenStream(0), media::S_OK);
    std::vector<int> order(count);
    for (int n = 0; n < count; ++n) {
        order[n] = n;
    }
    ExpectOrder(decoder, order, barcodeOf, "forwards");
    EXPECT_EQ(Grab(decoder, count), -1) << "past the last";
    EXPECT_EQ(decoder.FrameCount(), count);
    std::reverse(order.begin(), order.end());
    ExpectOrder(decoder, order, barcodeOf, "backwards");
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    ExpectOrder(decoder, order, barcodeOf, "at random");
    EXPECT_EQ(decoder.FrameCount(), count);
}

TEST(PhoneFiles, EveryPictureOnceInEveryOrder) {
    for (const PhoneCase& c : PhoneCases()) {
        SCOPED_TRACE(c.name);
        std::string path = WriteTestVideo(c.name, c.spec);
        if (c.copyFormat) {
            path = Copy(path, std::string(c.copyFormat) + "-" + c.name, c.copyFormat, c.retime);
        }
        ExpectEveryOrder(path, c.count, c.barcodeOf);
    }
}

// A recording broken off with its index in front: every whole picture is delivered, the
// picture of the packet cut short is not (its number shows the whole one before it, as a gap
// does), and the count ends after the last whole one.
TEST(PhoneFiles, BrokenOffRecordingsKeepEveryWholePicture) {
    const struct {
        const char* name;
        VideoSpec spec;
    } cases[] = {
        {"cut-h264.mp4", Cut(Phone(Codec::H264, Container::Mp4, 90000, 7), 60)},
        {"cut-h264-600.mov", Cut(Phone(Codec::H264, Container::Mov, 600, 3), 45)},
        {"cut-hevc.mp4", Cut(Phone(Codec::Hevc, Container::Mp4, 90000, 5), 60)},
        {"cut-hevc-late.mp4", Cut(Phone(Codec::Hevc, Container::Mp4, 90000, 2), 83)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteTestVideo(c.name, c.spec);
        const std::set<int> whole = WholePictures(path, c.spec);
        ASSERT_FALSE(whole.empty());
        const int count = *whole.rbegin() + 1;
        ASSERT_LT(count, c.spec.frames);
        ExpectEveryOrder(path, count, [&](int n) { return *std::prev(whole.upper_bound(n)); });
    }
}

// Every frame up to one past the count, forwards and then at random, as a decoder with that
// many threads delivers them: the bytes of each, empty where the grab fails.
std::vector<std::vector<uint8_t>> Delivered(const std::string& path, int count, int threads) {
    media::FrameDecoder::SetDecodeThreads(threads);
    media::FrameDecoder decoder;
    const bool opened =
        decoder.OpenFile(path) == media::S_OK && decoder.OpenStream(0) == media::S_OK;
    media::FrameDecoder::SetDecodeThreads(0);
    EXPECT_TRUE(opened);
    std::vector<int> order(count + 1);
    for (int n = 0; n <= count; ++n) {
        order[n] = n;
    }
    std::vector<int> shuffled = order;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    std::vector<std::vector<uint8_t>> pictures;
    for (const int n : opened ? order : std::vector<int>{}) {
        std::vector<uint8_t> bytes;
        decoder.DecodeFrame(n, [&](const uint8_t* p, size_t b) { bytes.assign(p, p + b); });
        pictures.push_back(std::move(bytes));
    }
    return pictures;
}

// Frame threads hold pictures back and report a packet they could not decode late: with one
// decoder thread or several, every frame shows the same pixels, or fails alike.
TEST(PhoneFiles, OneDecoderThreadOrManyDeliverTheSamePictures) {
    const struct {
        const char* name;
        VideoSpec spec;
    } cases[] = {
        {"threads-mpeg4b.avi", videotool::Pan(Codec::Mpeg4BFrames, 96, 64, 60, 9)},
        {"threads-mpeg2.mpg", videotool::Pan(Codec::Mpeg2, 96, 64, 60, 9)},
        {"threads.h264", videotool::Pan(Codec::H264, 96, 64, 60, 9)},
        {"threads.hevc", videotool::Pan(Codec::Hevc, 96, 64, 60, 9)},
        {"threads-h264-600.mov", Phone(Codec::H264, Container::Mov, 600, 4)},
        {"threads-cut-h264.mp4", Cut(Phone(Codec::H264, Container::Mp4, 90000, 7), 60)},
        {"threads-cut-hevc-late.mp4", Cut(Phone(Codec::Hevc, Container::Mp4, 90000, 2), 83)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteTestVideo(c.name, c.spec);
        const auto one = Delivered(path, c.spec.frames, 1);
        const auto many = Delivered(path, c.spec.frames, 4);
        ASSERT_EQ(one.size(), many.size());
        ASSERT_FALSE(one.front().empty());
        for (size_t i = 0; i < one.size(); ++i) {
            ASSERT_TRUE(one[i] == many[i]) << "grab " << i << " (the first " << c.spec.frames + 1
                                           << " in order, then at random)";
        }
    }
}

} // namespace

namespace {

// A text file picked under All Files opens as a picture drawn as a terminal draws it, each
// packet drawn over the ones before though every packet is marked key: a number shows the same
// pixels however it is reached.
TEST(UnusualPictures, TextDrawnAsATerminalShowsOnePicturePerNumber) {
    const std::string path = (TempDir() / "notes.txt").string();
    {
        std::ofstream text(path);
        for (int i = 0; i < 400; ++i) {
            text << "line " << i << " \x1b[3" << i % 8 << "m coloured words across the screen "
                 << i * 7 << "\n";
        }
    }
    media::FrameDecoder decoder;
    ASSERT_EQ(decoder.OpenFile(path), media::S_OK);
    ASSERT_EQ(decoder.OpenStream(0), media::S_OK);
    const int64_t count = decoder.FrameCount();
    ASSERT_GT(count, 20);
    std::vector<std::vector<uint8_t>> forwards(count);
    const auto grab = [&](int64_t n, std::vector<uint8_t>* into) {
        ASSERT_EQ(
            decoder.DecodeFrame(n, [&](const uint8_t* p, size_t b) { into->assign(p, p + b); }),
            media::S_OK);
    };
    for (int64_t n = 0; n < count; ++n) {
        grab(n, &forwards[n]);
    }
    for (const int64_t n : {count - 1, int64_t{3}, count / 2, int64_t{1}, count - 2}) {
        std::vector<uint8_t> again;
        grab(n, &again);
        EXPECT_TRUE(again == forwards[n]) << "frame " << n;
    }
}

} // namespace
