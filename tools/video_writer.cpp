#include "tools/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace videotool {

namespace {

// What each picture coding takes: its name on the command line, its encoder and the pixels it is
// fed, the B pictures between references, its encoder's settings, its own container, and the
// other containers and forms it may go into.
struct CodecTraits {
    Codec codec;
    const char* name;
    AVCodecID id;
    AVPixelFormat format;
    int bFrames;
    // The encoder's own settings, "key=value" pairs split by ';'; none: a fixed quantiser (but
    // for uncompressed pictures). Each keeps the barcode readable at any size.
    const char* settings;
    bool interlaced;
    const char* ownMuxer;
    bool moving;   // compressed moving pictures: MP4, MOV and transport streams take them
    bool matroska; // Matroska takes them
    bool turnable; // a rotated file takes them
};

constexpr CodecTraits kCodecs[] = {
    {Codec::Raw, "raw", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24, 0, nullptr, false, "avi", false,
     false, true},
    {Codec::Mjpeg, "mjpeg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 0, nullptr, false, "avi", true,
     true, true},
    {Codec::Mpeg4, "mpeg4", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 0, nullptr, false, "avi", true,
     true, true},
    {Codec::Mpeg4BFrames, "mpeg4b", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, 2, nullptr, false, "avi",
     true, true, true},
    {Codec::Mpeg1, "mpeg1", AV_CODEC_ID_MPEG1VIDEO, AV_PIX_FMT_YUV420P, 2, nullptr, false, "mpeg",
     true, false, false},
    {Codec::Mpeg2, "mpeg2", AV_CODEC_ID_MPEG2VIDEO, AV_PIX_FMT_YUV420P, 2, nullptr, true, "vob",
     true, false, false},
    {Codec::H264, "h264", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 2, "qp=12", false, "h264", true,
     false, true},
    // Closed groups of a fixed shape, every B picture kept, one thread, only errors said.
    {Codec::Hevc, "hevc", AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P, 4,
     "x265-params=qp=12:b-adapt=0:open-gop=0:scenecut=0:pools=none:frame-threads=1:"
     "log-level=error",
     false, "hevc", true, false, false},
    {Codec::Gif, "gif", AV_CODEC_ID_GIF, AV_PIX_FMT_RGB8, 0, nullptr, false, "gif", false, false,
     false},
    {Codec::Jpeg, "jpeg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 0, nullptr, false, "mjpeg", false,
     false, false},
};

const CodecTraits& TraitsOf(Codec codec) {
    for (const CodecTraits& t : kCodecs) {
        if (t.codec == codec) {
            return t;
        }
    }
    return kCodecs[0];
}

// What each container takes: the muxer's name, the choice that puts any codec into it (Own for
// those only a codec's own form or another option leads to), whether it is the ISO form (MP4,
// MOV) whose sample table takes a time scale, an edit list and an index in front, whether two of
// its files joined make one stream, and whether it carries an audio stream too.
struct ContainerTraits {
    const char* muxer;
    Container chosenAs;
    bool iso;
    bool joinable;
    bool audio;
};

constexpr ContainerTraits kContainers[] = {
    {"avi", Container::Own, false, false, true},
    {"mpeg", Container::Own, false, true, false},
    {"vob", Container::Own, false, true, false},
    {"matroska", Container::Own, false, false, false},
    {"h264", Container::Own, false, false, false},
    {"hevc", Container::Own, false, false, false},
    {"gif", Container::Own, false, false, false},
    {"mjpeg", Container::Own, false, false, false},
    {"mp4", Container::Mp4, true, false, false},
    {"mov", Container::Mov, true, false, false},
    {"mpegts", Container::MpegTs, false, true, false},
};

const ContainerTraits& ContainerNamed(const char* muxer) {
    for (const ContainerTraits& t : kContainers) {
        if (std::strcmp(t.muxer, muxer) == 0) {
            return t;
        }
    }
    return kContainers[0];
}

uint8_t Clamp(double v) {
    return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

std::string AvText(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    return text;
}

// Everything one output file holds, released in one place.
struct Output {
    AVFormatContext* oc = nullptr;
    AVCodecContext* enc = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    AVStream* video = nullptr;
    AVStream* audio = nullptr;
    // What the packets' time stamps and data are changed by after encoding.
    const VideoSpec* spec = nullptr;
    ~Output() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&enc);
        if (oc) {
            if (oc->pb) {
                avio_closep(&oc->pb);
            }
            avformat_free_context(oc);
        }
    }
};

bool Fail(std::string* error, const std::string& what, int err = 0) {
    if (error) {
        *error = err ? what + ": " + AvText(err) : what;
    }
    return false;
}

// A time in frame times as the file stamps it: late by the start, and twice as far apart from
// where the rate halves. Keeps the order of any two times, so decode times stay before
// presentation times.
int64_t Restamped(const VideoSpec& spec, int64_t t) {
    if (t == AV_NOPTS_VALUE) {
        return t;
    }
    if (spec.halfRateFrom > 0 && t > spec.halfRateFrom) {
        t = 2 * t - spec.halfRateFrom;
    }
    return t + spec.startAt;
}

// Overwrites the start-of-scan marker of a JPEG picture: the decoder finds the picture's size
// but nothing to decode into it.
void BlankScan(AVPacket* pkt) {
    for (int i = 0; i + 1 < pkt->size; ++i) {
        if (pkt->data[i] == 0xFF && pkt->data[i + 1] == 0xDA) {
            pkt->data[i] = pkt->data[i + 1] = 0x5A;
            return;
        }
    }
}

// The changes the video description asks of an encoded packet, in the encoder's frame times.
void AlterPacket(const VideoSpec& spec, AVPacket* pkt) {
    if (spec.blankPicture >= 0 && pkt->pts == spec.blankPicture &&
        av_packet_make_writable(pkt) >= 0) {
        BlankScan(pkt);
    }
    if (spec.halfRateFrom > 0 && pkt->pts >= spec.halfRateFrom) {
        pkt->duration *= 2;
    }
    pkt->pts = Restamped(spec, pkt->pts);
    pkt->dts = Restamped(spec, pkt->dts);
}

// The most a picture's time moves off its nominal time, in the stream's units.
int64_t JitterBound(const Output& out) {
    return av_rescale_q(out.spec->jitterPercent, out.enc->time_base, out.video->time_base) / 100;
}

// A time in frame times in the stream's units, moved by its capture jitter: a fixed function of
// the time and the seed, so that a decode time equal to a presentation time moves with it and
// the order of any two times is kept. The recording starts at 0: the muxer takes the first
// picture to be shown there, and times before it (decode times) stay whole frame times.
int64_t StreamTime(const Output& out, int64_t t) {
    if (t == AV_NOPTS_VALUE) {
        return t;
    }
    const int64_t nominal = av_rescale_q(t, out.enc->time_base, out.video->time_base);
    const int64_t bound = JitterBound(out);
    if (bound == 0 || t <= 0) {
        return nominal;
    }
    // SplitMix64 of the seed and the time.
    uint64_t z =
        (uint64_t{out.spec->jitterSeed} << 32) + static_cast<uint64_t>(t) + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return nominal + static_cast<int64_t>(z % static_cast<uint64_t>(2 * bound + 1)) - bound;
}

bool Drain(Output& out, std::string* error) {
    for (;;) {
        int ret = avcodec_receive_packet(out.enc, out.pkt);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
            return true;
        }
        if (ret < 0) {
            return Fail(error, "encoding failed", ret);
        }
        AlterPacket(*out.spec, out.pkt);
        out.pkt->pts = StreamTime(out, out.pkt->pts);
        out.pkt->dts = StreamTime(out, out.pkt->dts);
        out.pkt->duration =
            av_rescale_q(out.pkt->duration, out.enc->time_base, out.video->time_base);
        out.pkt->stream_index = out.video->index;
        ret = av_interleaved_write_frame(out.oc, out.pkt);
        if (ret < 0) {
            return Fail(error, "writing failed", ret);
        }
    }
}

// One video frame's worth of a quiet tone, 8 kHz mono 16-bit.
bool WriteAudio(Output& out, const VideoSpec& spec, int n, std::string* error) {
    const int samples = static_cast<int>(8000LL * spec.fpsDen / spec.fps);
    if (av_new_packet(out.pkt, samples * 2) < 0) {
        return Fail(error, "out of memory");
    }
    for (int i = 0; i < samples; ++i) {
        const int16_t v = static_cast<int16_t>(800 * std::sin((n * samples + i) * 0.2));
        std::memcpy(out.pkt->data + 2 * i, &v, 2);
    }
    out.pkt->pts = out.pkt->dts =
        av_rescale_q(static_cast<int64_t>(n) * samples, AVRational{1, 8000}, out.audio->time_base);
    out.pkt->duration = av_rescale_q(samples, AVRational{1, 8000}, out.audio->time_base);
    out.pkt->stream_index = out.audio->index;
    out.pkt->flags |= AV_PKT_FLAG_KEY;
    const int ret = av_interleaved_write_frame(out.oc, out.pkt);
    return ret < 0 ? Fail(error, "writing audio failed", ret) : true;
}

} // namespace

bool ParseCodec(const std::string& name, Codec* codec) {
    for (const CodecTraits& t : kCodecs) {
        if (name == t.name) {
            *codec = t.codec;
            return true;
        }
    }
    return false;
}

const char* CodecName(Codec codec) {
    for (const CodecTraits& t : kCodecs) {
        if (t.codec == codec) {
            return t.name;
        }
    }
    return "?";
}

void RenderFrame(const VideoSpec& spec, int n, std::vector<uint8_t>* rgb) {
    const int w = spec.width;
    const int h = spec.height;
    rgb->assign(static_cast<size_t>(3) * w * h, 0);
    const double ox = static_cast<double>(spec.dx) * n;
    const double oy = static_cast<double>(spec.dy) * n;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = rgb->data() + (static_cast<size_t>(y) * w + x) * 3;
            const double u = x + ox;
            const double v = y + oy;
            p[0] = Clamp(128 + 70 * std::sin(u * 0.13) + 40 * std::sin(v * 0.09 + u * 0.02));
            p[1] = Clamp(128 + 60 * std::sin(v * 0.17 - u * 0.05) + 50 * std::cos(u * 0.031));
            p[2] = Clamp(128 + 80 * std::sin((u + v) * 0.07) * std::cos(v * 0.05));
        }
    }
    const int rows = std::min(kBarcodeRows, h);
    for (int bit = 0; bit < kBarcodeBits; ++bit) {
        const bool one = (n >> (kBarcodeBits - 1 - bit)) & 1;
        const int x0 = bit * w / kBarcodeBits;
        const int x1 = (bit + 1) * w / kBarcodeBits;
        for (int y = 0; y < rows; ++y) {
            for (int x = x0; x < x1; ++x) {
                uint8_t* p = rgb->data() + (static_cast<size_t>(y) * w + x) * 3;
                p[0] = p[1] = p[2] = one ? 255 : 0;
            }
        }
    }
}

int ReadBarcode(int width, int barRows, const std::function<int(int, int)>& luma) {
    int value = 0;
    for (int bit = 0; bit < kBarcodeBits; ++bit) {
        // The middle half of the cell, away from the edges that lossy coding smears.
        const double cell = static_cast<double>(width) / kBarcodeBits;
        const int x0 = static_cast<int>(bit * cell + cell / 4);
        const int x1 = std::max(x0 + 1, static_cast<int>((bit + 1) * cell - cell / 4));
        const int y0 = barRows / 4;
        const int y1 = std::max(y0 + 1, barRows - barRows / 4);
        long sum = 0;
        long count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                sum += luma(x, y);
                ++count;
            }
        }
        value = value * 2 + (sum > 128 * count ? 1 : 0);
    }
    return value;
}

VideoSpec Pan(Codec codec, int width, int height, int frames, int dx) {
    VideoSpec spec;
    spec.codec = codec;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    spec.dx = dx;
    return spec;
}

bool WriteVideoIfMissing(const std::string& path, const VideoSpec& spec, std::string* error) {
    return std::filesystem::exists(path) || WriteVideo(path, spec, error);
}

namespace {

// The 8 kHz mono 16-bit stream of WriteAudio.
bool AddAudioStream(Output& out, std::string* error) {
    out.audio = avformat_new_stream(out.oc, nullptr);
    if (!out.audio) {
        return Fail(error, "out of memory");
    }
    AVCodecParameters* par = out.audio->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_PCM_S16LE;
    par->sample_rate = 8000;
    av_channel_layout_default(&par->ch_layout, 1);
    par->bits_per_coded_sample = 16;
    par->block_align = 2;
    par->bit_rate = 8000 * 16;
    out.audio->time_base = AVRational{1, 8000};
    return true;
}

// The encoder set up for the stored pictures and opened.
bool OpenEncoder(Output& out, const VideoSpec& spec, const AVCodec* codec, std::string* error) {
    const CodecTraits& traits = TraitsOf(spec.codec);
    out.enc->width = spec.width;
    out.enc->height = spec.height;
    out.enc->pix_fmt = traits.format;
    out.enc->time_base = AVRational{spec.fpsDen, spec.fps};
    out.enc->framerate = AVRational{spec.fps, spec.fpsDen};
    out.enc->gop_size = 12;
    out.enc->max_b_frames = traits.bFrames;
    out.enc->thread_count = 1;
    AVDictionary* settings = nullptr;
    if (traits.settings) {
        av_dict_parse_string(&settings, traits.settings, "=", ";", 0);
    } else if (traits.id != AV_CODEC_ID_RAWVIDEO) {
        out.enc->flags |= AV_CODEC_FLAG_QSCALE;
        out.enc->global_quality = FF_QP2LAMBDA * 3;
    }
    if (traits.interlaced) {
        out.enc->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    }
    if (out.oc->oformat->flags & AVFMT_GLOBALHEADER) {
        out.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int ret = avcodec_open2(out.enc, codec, &settings);
    av_dict_free(&settings);
    return ret < 0 ? Fail(error, "cannot open the encoder", ret) : true;
}

// The picture the encoder is fed and the converter into it.
bool AllocatePicture(Output& out, const VideoSpec& spec, std::string* error) {
    const AVPixelFormat format = TraitsOf(spec.codec).format;
    out.frame->format = format;
    out.frame->width = spec.width;
    out.frame->height = spec.height;
    const int ret = av_frame_get_buffer(out.frame, 0);
    if (ret < 0) {
        return Fail(error, "out of memory", ret);
    }
    out.sws = sws_getContext(spec.width, spec.height, AV_PIX_FMT_RGB24, spec.width, spec.height,
                             format, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    return out.sws ? true : Fail(error, "cannot convert pictures");
}

// The video stream with its open encoder, the picture it is fed and the converter into it.
bool AddVideoStream(Output& out, const VideoSpec& spec, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder(TraitsOf(spec.codec).id);
    if (!codec) {
        return Fail(error, std::string("no encoder for ") + CodecName(spec.codec));
    }
    out.video = avformat_new_stream(out.oc, nullptr);
    out.enc = avcodec_alloc_context3(codec);
    out.frame = av_frame_alloc();
    if (!out.video || !out.enc || !out.frame) {
        return Fail(error, "out of memory");
    }
    if (!OpenEncoder(out, spec, codec, error)) {
        return false;
    }
    const int ret = avcodec_parameters_from_context(out.video->codecpar, out.enc);
    if (ret < 0) {
        return Fail(error, "cannot set the stream up", ret);
    }
    out.video->time_base = out.enc->time_base;
    out.video->avg_frame_rate =
        spec.statedFps > 0 ? AVRational{spec.statedFps, 1} : out.enc->framerate;
    return AllocatePicture(out, spec, error);
}

// A phone-style file: what its pictures are stored as, and the matrix that turns them upright.
bool IsRotated(const VideoSpec& spec) {
    return spec.rotation != 0;
}

const ContainerTraits& ContainerOf(const VideoSpec& spec) {
    for (const ContainerTraits& t : kContainers) {
        if (spec.container != Container::Own && t.chosenAs == spec.container) {
            return t;
        }
    }
    if (IsRotated(spec)) {
        return ContainerNamed(spec.codec == Codec::Raw ? "mov" : "mp4");
    }
    return ContainerNamed(spec.matroska ? "matroska" : TraitsOf(spec.codec).ownMuxer);
}

// The description of the stored pictures: a quarter turn swaps the sides.
VideoSpec StoredSpec(const VideoSpec& spec) {
    VideoSpec stored = spec;
    if (spec.rotation % 180 != 0) {
        std::swap(stored.width, stored.height);
    }
    return stored;
}

// The upright picture (red, green, blue rows) turned back into the one the file stores: each
// stored pixel is the upright pixel a clockwise turn by the rotation takes it to.
void TurnBack(const VideoSpec& spec, std::vector<uint8_t>* rgb) {
    const VideoSpec stored = StoredSpec(spec);
    std::vector<uint8_t> out(rgb->size());
    for (int q = 0; q < stored.height; ++q) {
        for (int p = 0; p < stored.width; ++p) {
            int x = p;
            int y = q;
            if (spec.rotation == 90) {
                x = stored.height - 1 - q;
                y = p;
            } else if (spec.rotation == 180) {
                x = stored.width - 1 - p;
                y = stored.height - 1 - q;
            } else if (spec.rotation == 270) {
                x = q;
                y = stored.width - 1 - p;
            }
            std::memcpy(out.data() + 3 * (static_cast<size_t>(q) * stored.width + p),
                        rgb->data() + 3 * (static_cast<size_t>(y) * spec.width + x), 3);
        }
    }
    rgb->swap(out);
}

// The display matrix on the video stream, as phones write it for a portrait recording.
bool MarkRotation(Output& out, const VideoSpec& spec, std::string* error) {
    uint8_t* side =
        av_stream_new_side_data(out.video, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    if (!side) {
        return Fail(error, "out of memory");
    }
    int32_t matrix[9] = {};
    // FFmpeg's matrix for a clockwise turn.
    av_display_rotation_set(matrix, spec.rotation);
    std::memcpy(side, matrix, sizeof matrix);
    return true;
}

// Frame n's picture into the encoder's frame: swapped into blue-green-red rows for the
// uncompressed form, converted for every other.
void FillPicture(Output& out, const VideoSpec& spec, const std::vector<uint8_t>& rgb) {
    if (spec.codec == Codec::Raw) {
        // Our muxer marks uncompressed pictures as stored top row first.
        for (int y = 0; y < spec.height; ++y) {
            const uint8_t* s = rgb.data() + static_cast<size_t>(y) * 3 * spec.width;
            uint8_t* d = out.frame->data[0] + static_cast<ptrdiff_t>(y) * out.frame->linesize[0];
            for (int x = 0; x < spec.width; ++x) {
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        }
        return;
    }
    const uint8_t* src[4] = {rgb.data(), nullptr, nullptr, nullptr};
    const int srcStride[4] = {3 * spec.width, 0, 0, 0};
    sws_scale(out.sws, src, srcStride, 0, spec.height, out.frame->data, out.frame->linesize);
}

// Renders, encodes and writes frame n.
bool WritePicture(Output& out, const VideoSpec& spec, int n, std::vector<uint8_t>* rgb,
                  std::string* error) {
    int ret = av_frame_make_writable(out.frame);
    if (ret < 0) {
        return Fail(error, "out of memory", ret);
    }
    RenderFrame(spec, n, rgb);
    if (IsRotated(spec)) {
        TurnBack(spec, rgb);
    }
    FillPicture(out, StoredSpec(spec), *rgb);
    out.frame->pts = spec.jumpAt > 0 && n >= spec.jumpAt ? n + spec.jumpFrames : n;
    if (TraitsOf(spec.codec).interlaced) {
        out.frame->interlaced_frame = 1;
        out.frame->top_field_first = 1;
    }
    if (out.enc->flags & AV_CODEC_FLAG_QSCALE) {
        out.frame->quality = out.enc->global_quality;
    }
    ret = avcodec_send_frame(out.enc, out.frame);
    if (ret < 0) {
        return Fail(error, "encoding failed", ret);
    }
    return Drain(out, error);
}

// The encoder's held pictures, the trailer, and the file closed.
bool Finish(Output& out, const std::string& path, std::string* error) {
    if (out.enc) {
        avcodec_send_frame(out.enc, nullptr);
        if (!Drain(out, error)) {
            return false;
        }
    }
    int ret = av_write_trailer(out.oc);
    if (ret < 0) {
        return Fail(error, "cannot finish the file", ret);
    }
    ret = avio_closep(&out.oc->pb);
    if (ret < 0) {
        return Fail(error, "cannot close " + path, ret);
    }
    return true;
}

// Why the video cannot be written as described, or nullptr.
const char* Refusal(const VideoSpec& spec) {
    const CodecTraits& codec = TraitsOf(spec.codec);
    const ContainerTraits& container = ContainerOf(spec);
    const bool audio = spec.audioFirst || spec.audioOnly;
    const bool turnable = (spec.rotation == 90 || spec.rotation == 180 || spec.rotation == 270) &&
                          codec.turnable && !spec.matroska && spec.container != Container::MpegTs &&
                          !audio;
    const bool stretchesFit = std::all_of(spec.edits.begin(), spec.edits.end(),
                                          [](Stretch s) { return s.first >= 0 && s.count > 0; });
    const struct {
        bool refused;
        const char* why;
    } rules[] = {
        {spec.width <= 0 || spec.height <= 0 || spec.frames <= 0 || spec.fps <= 0 ||
             spec.fpsDen <= 0,
         "size, length and rate must be positive"},
        {spec.container != Container::Own && (!codec.moving || spec.matroska || audio),
         "MP4, MOV and transport streams are written with compressed moving pictures only, "
         "video only"},
        {spec.matroska && !codec.matroska, "Matroska files are written with MJPEG or MPEG-4 only"},
        {spec.codec == Codec::Jpeg && spec.frames != 1, "a JPEG picture is one frame"},
        {IsRotated(spec) && !turnable,
         "rotated files are turned by 90, 180 or 270 degrees and written with uncompressed, "
         "MJPEG, MPEG-4 or H.264 pictures, video only, in MP4 or MOV"},
        {audio && !container.audio, "audio streams are written into AVI files only"},
        {spec.restartAt > 0 && !container.joinable,
         "time stamps start again in transport and program streams only"},
        {spec.restartAt > 0 && (spec.droppedCount > 0 || spec.restartAt >= spec.frames),
         "the restart must lie inside the pictures, none left out"},
        {spec.timeBase != 0 && !container.iso, "a time base is chosen in MP4 and MOV files only"},
        {spec.jitterPercent < 0 || spec.jitterPercent > 40,
         "the jitter is 0 to 40 hundredths of a frame time"},
        {(!spec.edits.empty() || spec.indexFirst) && !container.iso,
         "edit lists and an index before the pictures are written into MP4 and MOV files only"},
        {!spec.edits.empty() && spec.indexFirst,
         "an edit list is written into a file whose index follows the pictures"},
        {!stretchesFit, "every stretch of the edit list starts at a picture and holds one"},
        {spec.cutPercent < 0 || spec.cutPercent >= 100,
         "the cut keeps 1 to 99 percent of the file"},
    };
    for (const auto& rule : rules) {
        if (rule.refused) {
            return rule.why;
        }
    }
    return nullptr;
}

// The pictures before restartAt, then those from it on with their times starting again at 0,
// written as two files and joined.
bool WriteRestarted(const std::string& path, const VideoSpec& spec, std::string* error) {
    VideoSpec head = spec;
    head.restartAt = 0;
    head.cutPercent = 0;
    head.frames = spec.restartAt;
    VideoSpec tail = head;
    tail.frames = spec.frames;
    tail.firstDropped = 0;
    tail.droppedCount = spec.restartAt;
    tail.startAt = spec.startAt - spec.restartAt;
    const std::string tailPath = path + ".tail";
    const bool ok = WriteVideo(path, head, error) && WriteVideo(tailPath, tail, error) &&
                    (AppendFile(path, tailPath) || Fail(error, "cannot join the two parts"));
    std::error_code ec;
    std::filesystem::remove(tailPath, ec);
    return ok;
}

// What the muxer is told beyond the streams.
AVDictionary* MuxerOptions(const VideoSpec& spec) {
    AVDictionary* options = nullptr;
    if (spec.matroska) {
        // Clusters of a few pictures each, so that their time codes can be rewritten.
        av_dict_set(&options, "cluster_time_limit", "200", 0);
        // No checksums: a rewritten time code would break them.
        av_dict_set(&options, "write_crc32", "0", 0);
    }
    if (spec.timeBase > 0) {
        // As the track's time scale: else the muxer multiplies a coarse one, such as
        // QuickTime's 600, up.
        av_dict_set_int(&options, "video_track_timescale", spec.timeBase, 0);
    }
    if (spec.indexFirst) {
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    return options;
}

// The container with its streams, its file open and its header written.
bool OpenOutput(Output& out, const std::string& path, const VideoSpec& spec, std::string* error) {
    int ret =
        avformat_alloc_output_context2(&out.oc, nullptr, ContainerOf(spec).muxer, path.c_str());
    if (ret < 0 || !out.oc) {
        return Fail(error, "cannot create the container", ret);
    }
    out.pkt = av_packet_alloc();
    if (!out.pkt) {
        return Fail(error, "out of memory");
    }
    if ((spec.audioFirst || spec.audioOnly) && !AddAudioStream(out, error)) {
        return false;
    }
    if (!spec.audioOnly && !AddVideoStream(out, StoredSpec(spec), error)) {
        return false;
    }
    if (IsRotated(spec) && !MarkRotation(out, spec, error)) {
        return false;
    }
    ret = avio_open(&out.oc->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (ret < 0) {
        return Fail(error, "cannot open " + path, ret);
    }
    AVDictionary* options = MuxerOptions(spec);
    ret = avformat_write_header(out.oc, &options);
    av_dict_free(&options);
    if (ret < 0) {
        return Fail(error, "cannot write the header", ret);
    }
    if (out.video && spec.jitterPercent > 0 && JitterBound(out) < 1) {
        return Fail(error, "the time base is too coarse for the jitter");
    }
    return true;
}

// Every picture (and the tone beside it) written, the file closed.
bool WritePictures(const std::string& path, const VideoSpec& spec, std::string* error) {
    Output out;
    out.spec = &spec;
    if (!OpenOutput(out, path, spec, error)) {
        return false;
    }
    std::vector<uint8_t> rgb;
    for (int n = 0; n < spec.frames; ++n) {
        if (out.audio && !WriteAudio(out, spec, n, error)) {
            return false;
        }
        const bool dropped = (spec.dropEvery > 1 && n % spec.dropEvery == spec.dropEvery - 1) ||
                             (n >= spec.firstDropped && n < spec.firstDropped + spec.droppedCount);
        if (out.video && !dropped && !WritePicture(out, spec, n, &rgb, error)) {
            return false;
        }
    }
    return Finish(out, path, error);
}

bool CutShort(const std::string& path, int percent, std::string* error) {
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path, ec);
    return (!ec && TruncateFile(path, size * static_cast<uint64_t>(percent) / 100)) ||
           Fail(error, "cannot cut " + path + " short");
}

} // namespace

bool WriteVideo(const std::string& path, const VideoSpec& spec, std::string* error) {
    av_log_set_level(AV_LOG_ERROR);
    if (const char* why = Refusal(spec)) {
        return Fail(error, why);
    }
    const bool written =
        spec.restartAt > 0 ? WriteRestarted(path, spec, error) : WritePictures(path, spec, error);
    return written &&
           (spec.edits.empty() || SetEditList(path, spec.edits) ||
            Fail(error, "cannot write the edit list: a stretch leaves the pictures")) &&
           (spec.cutPercent == 0 || CutShort(path, spec.cutPercent, error));
}

namespace {

// The bytes of a whole file, and back.
bool ReadAll(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    bytes->clear();
    uint8_t block[65536];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
        bytes->insert(bytes->end(), block, block + n);
    }
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteAll(const std::string& path, const std::vector<uint8_t>& bytes, const char* mode) {
    FILE* f = std::fopen(path.c_str(), mode);
    if (!f) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

void Put32(std::vector<uint8_t>* bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        (*bytes)[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Offset of the data of the first chunk with this four-character code after from, or 0.
size_t FindChunk(const std::vector<uint8_t>& bytes, const char* fourcc, size_t from = 0) {
    for (size_t i = from; i + 8 <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, fourcc, 4) == 0) {
            return i + 8;
        }
    }
    return 0;
}

// Offset of the data of the video stream's header ("strh" of type "vids"), or 0.
size_t VideoStreamHeader(const std::vector<uint8_t>& bytes) {
    for (size_t at = FindChunk(bytes, "strh"); at != 0; at = FindChunk(bytes, "strh", at)) {
        if (at + 40 <= bytes.size() && std::memcmp(bytes.data() + at, "vids", 4) == 0) {
            return at;
        }
    }
    return 0;
}

} // namespace

bool TruncateFile(const std::string& path, uint64_t bytes) {
    std::error_code ec;
    std::filesystem::resize_file(path, bytes, ec);
    return !ec;
}

bool SetAviFrameCount(const std::string& path, uint32_t frames) {
    std::vector<uint8_t> bytes;
    if (!ReadAll(path, &bytes)) {
        return false;
    }
    const size_t avih = FindChunk(bytes, "avih");
    const size_t strh = VideoStreamHeader(bytes);
    if (avih == 0 || strh == 0 || avih + 20 > bytes.size()) {
        return false;
    }
    Put32(&bytes, avih + 16, frames); // dwTotalFrames
    Put32(&bytes, strh + 32, frames); // dwLength
    return WriteAll(path, bytes, "wb");
}

bool SetAviFrameRate(const std::string& path, uint32_t rate, uint32_t scale) {
    std::vector<uint8_t> bytes;
    if (!ReadAll(path, &bytes)) {
        return false;
    }
    const size_t strh = VideoStreamHeader(bytes);
    if (strh == 0) {
        return false;
    }
    Put32(&bytes, strh + 20, scale); // dwScale
    Put32(&bytes, strh + 24, rate);  // dwRate
    return WriteAll(path, bytes, "wb");
}

namespace {

// An EBML number at bytes[at]: its length from the leading zeros of the first byte, its value
// with the length marker taken off (for a size) or kept (for an element id).
bool ReadEbml(const std::vector<uint8_t>& bytes, size_t at, bool keepMarker, size_t* length,
              uint64_t* value) {
    if (at >= bytes.size() || bytes[at] == 0) {
        return false;
    }
    size_t len = 1;
    while (!(bytes[at] & (0x80 >> (len - 1)))) {
        ++len;
    }
    if (at + len > bytes.size()) {
        return false;
    }
    uint64_t v = keepMarker ? bytes[at] : bytes[at] & (0xFF >> len);
    for (size_t i = 1; i < len; ++i) {
        v = v << 8 | bytes[at + i];
    }
    *length = len;
    *value = v;
    return true;
}

} // namespace

bool RewindMatroskaClusters(const std::string& path, int64_t fromMs) {
    std::vector<uint8_t> bytes;
    if (!ReadAll(path, &bytes)) {
        return false;
    }
    constexpr uint8_t kCluster[] = {0x1F, 0x43, 0xB6, 0x75};
    constexpr uint64_t kTimecode = 0xE7;
    bool rewound = false;
    for (size_t at = 0; at + 4 < bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, kCluster, 4) != 0) {
            continue;
        }
        // Cluster id, its size, then its time code: id, size, value most significant first.
        size_t len = 0, idLen = 0, sizeLen = 0;
        uint64_t size = 0, id = 0, valueLen = 0;
        size_t p = at + 4;
        if (!ReadEbml(bytes, p, false, &len, &size) ||
            !ReadEbml(bytes, p += len, true, &idLen, &id) || id != kTimecode ||
            !ReadEbml(bytes, p += idLen, false, &sizeLen, &valueLen) || valueLen > 8 ||
            (p += sizeLen) + valueLen > bytes.size()) {
            continue;
        }
        uint64_t time = 0;
        for (uint64_t i = 0; i < valueLen; ++i) {
            time = time << 8 | bytes[p + i];
        }
        if (static_cast<int64_t>(time) < fromMs) {
            continue;
        }
        // A smaller value fits the bytes of the larger one.
        time -= static_cast<uint64_t>(fromMs);
        for (uint64_t i = valueLen; i-- > 0; time >>= 8) {
            bytes[p + i] = static_cast<uint8_t>(time);
        }
        rewound = true;
    }
    return rewound && WriteAll(path, bytes, "wb");
}

bool DamageFile(const std::string& path, uint64_t offset, uint64_t count) {
    std::vector<uint8_t> bytes;
    if (!ReadAll(path, &bytes) || offset + count > bytes.size()) {
        return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(0x5A ^ (i * 37));
    }
    return WriteAll(path, bytes, "wb");
}

namespace {

uint32_t Get32Be(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v = v << 8 | bytes[at + i];
    }
    return v;
}

void Put32Be(std::vector<uint8_t>* bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        (*bytes)[at + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
    }
}

void Append32Be(std::vector<uint8_t>* bytes, uint32_t v) {
    bytes->resize(bytes->size() + 4);
    Put32Be(bytes, bytes->size() - 4, v);
}

// An ISO box: where it starts, its whole size and where its content starts; size 0 when absent.
struct Box {
    size_t at = 0;
    size_t size = 0;
    size_t body = 0;
    size_t end() const { return at + size; }
};

// The first box of this type among the boxes from begin to end. Sizes that need 64 bits are
// taken as the end of the search: the files written here never have them.
Box FindBox(const std::vector<uint8_t>& bytes, size_t begin, size_t end, const char* type) {
    for (size_t at = begin; at + 8 <= end;) {
        const size_t size = Get32Be(bytes, at);
        if (size < 8 || at + size > end) {
            break;
        }
        if (std::memcmp(bytes.data() + at + 4, type, 4) == 0) {
            return {at, size, at + 8};
        }
        at += size;
    }
    return {};
}

// The box at the end of a path of types inside a box.
Box FindPath(const std::vector<uint8_t>& bytes, Box box, std::initializer_list<const char*> path) {
    for (const char* type : path) {
        if (box.size == 0) {
            break;
        }
        box = FindBox(bytes, box.body, box.end(), type);
    }
    return box;
}

// The time scale of a movie or media header (mvhd, mdhd) and where its duration is kept.
uint32_t TimeScale(const std::vector<uint8_t>& bytes, const Box& header, size_t* durationAt) {
    const bool wide = bytes[header.body] == 1;
    const size_t at = header.body + (wide ? 20 : 12);
    *durationAt = at + 4;
    return Get32Be(bytes, at);
}

// Sets a header's duration, 32 or 64 bits by the header's version.
void PutDuration(std::vector<uint8_t>* bytes, const Box& header, size_t at, uint32_t duration) {
    if ((*bytes)[header.body] == 1) {
        Put32Be(bytes, at, 0);
        at += 4;
    }
    Put32Be(bytes, at, duration);
}

// The run-length list of a sample table box (stts, ctts) spelled out, one value a sample.
std::vector<int64_t> Runs(const std::vector<uint8_t>& bytes, const Box& box) {
    std::vector<int64_t> values;
    if (box.size == 0) {
        return values;
    }
    const uint32_t entries = Get32Be(bytes, box.body + 4);
    for (uint32_t e = 0; e < entries && box.body + 16 + 8 * e <= box.end(); ++e) {
        const size_t at = box.body + 8 + 8 * static_cast<size_t>(e);
        // Composition offsets of either version read as signed.
        values.insert(values.end(), Get32Be(bytes, at),
                      static_cast<int32_t>(Get32Be(bytes, at + 4)));
    }
    return values;
}

// The presentation times of a track's pictures in presentation order, and the time after the
// last one, in the media's time scale.
std::vector<int64_t> PresentationTimes(const std::vector<uint8_t>& bytes, const Box& stbl) {
    const std::vector<int64_t> deltas = Runs(bytes, FindBox(bytes, stbl.body, stbl.end(), "stts"));
    std::vector<int64_t> offsets = Runs(bytes, FindBox(bytes, stbl.body, stbl.end(), "ctts"));
    offsets.resize(deltas.size(), 0);
    std::vector<int64_t> times;
    int64_t dts = 0;
    for (size_t i = 0; i < deltas.size(); ++i) {
        times.push_back(dts + offsets[i]);
        dts += deltas[i];
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        times.push_back(times.back() + deltas.back());
    }
    return times;
}

// The edit box of the stretches, entries of 32 bits (version 0), and the duration they last.
std::vector<uint8_t> EditBox(const std::vector<Stretch>& stretches,
                             const std::vector<int64_t>& times, uint32_t mediaScale,
                             uint32_t movieScale, uint32_t* duration) {
    std::vector<uint8_t> box;
    const auto count = static_cast<uint32_t>(stretches.size());
    Append32Be(&box, 8 + 16 + 12 * count);
    box.insert(box.end(), {'e', 'd', 't', 's'});
    Append32Be(&box, 16 + 12 * count);
    box.insert(box.end(), {'e', 'l', 's', 't'});
    Append32Be(&box, 0);
    Append32Be(&box, count);
    *duration = 0;
    for (const Stretch& s : stretches) {
        const int64_t media = times[s.first + s.count] - times[s.first];
        const auto length =
            static_cast<uint32_t>(av_rescale_q(media, AVRational{1, static_cast<int>(mediaScale)},
                                               AVRational{1, static_cast<int>(movieScale)}));
        Append32Be(&box, length);
        Append32Be(&box, static_cast<uint32_t>(times[s.first]));
        Append32Be(&box, 0x00010000); // at normal speed
        *duration += length;
    }
    return box;
}

// The video track of a movie box, or a box of size 0.
Box VideoTrack(const std::vector<uint8_t>& bytes, const Box& moov) {
    for (Box trak = FindBox(bytes, moov.body, moov.end(), "trak"); trak.size != 0;
         trak = FindBox(bytes, trak.end(), moov.end(), "trak")) {
        const Box hdlr = FindPath(bytes, trak, {"mdia", "hdlr"});
        if (hdlr.size >= 20 && std::memcmp(bytes.data() + hdlr.body + 8, "vide", 4) == 0) {
            return trak;
        }
    }
    return {};
}

} // namespace

bool SetEditList(const std::string& path, const std::vector<Stretch>& stretches) {
    std::vector<uint8_t> bytes;
    if (!ReadAll(path, &bytes)) {
        return false;
    }
    const Box moov = FindBox(bytes, 0, bytes.size(), "moov");
    const Box mdat = FindBox(bytes, 0, bytes.size(), "mdat");
    const Box trak = VideoTrack(bytes, moov);
    const Box mvhd = FindPath(bytes, moov, {"mvhd"});
    const Box tkhd = FindPath(bytes, trak, {"tkhd"});
    const Box mdhd = FindPath(bytes, trak, {"mdia", "mdhd"});
    const Box stbl = FindPath(bytes, trak, {"mdia", "minf", "stbl"});
    // The index must follow the pictures: its growing moves no picture.
    if (mdat.size == 0 || moov.at < mdat.at || mvhd.size == 0 || tkhd.size == 0 || mdhd.size == 0 ||
        stbl.size == 0) {
        return false;
    }
    const std::vector<int64_t> times = PresentationTimes(bytes, stbl);
    const size_t pictures = times.empty() ? 0 : times.size() - 1;
    for (const Stretch& s : stretches) {
        if (s.first < 0 || s.count <= 0 || static_cast<size_t>(s.first) + s.count > pictures) {
            return false;
        }
    }
    size_t movieDurationAt = 0;
    size_t mediaDurationAt = 0;
    const uint32_t movieScale = TimeScale(bytes, mvhd, &movieDurationAt);
    const uint32_t mediaScale = TimeScale(bytes, mdhd, &mediaDurationAt);
    uint32_t duration = 0;
    const std::vector<uint8_t> edts = EditBox(stretches, times, mediaScale, movieScale, &duration);
    PutDuration(&bytes, mvhd, movieDurationAt, duration);
    PutDuration(&bytes, tkhd, tkhd.body + (bytes[tkhd.body] == 1 ? 28 : 20), duration);
    // The old edit box out, the new one after the track header, the sizes around it grown.
    const Box old = FindBox(bytes, tkhd.end(), trak.end(), "edts");
    const int64_t growth = static_cast<int64_t>(edts.size()) - static_cast<int64_t>(old.size);
    if (old.size != 0) {
        bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(old.at),
                    bytes.begin() + static_cast<ptrdiff_t>(old.end()));
    }
    bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(tkhd.end()), edts.begin(), edts.end());
    Put32Be(&bytes, trak.at, static_cast<uint32_t>(static_cast<int64_t>(trak.size) + growth));
    Put32Be(&bytes, moov.at, static_cast<uint32_t>(static_cast<int64_t>(moov.size) + growth));
    return WriteAll(path, bytes, "wb");
}

bool AppendFile(const std::string& path, const std::string& tail) {
    std::vector<uint8_t> bytes;
    return ReadAll(tail, &bytes) && WriteAll(path, bytes, "ab");
}

} // namespace videotool
