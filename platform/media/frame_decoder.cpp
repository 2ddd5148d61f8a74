#include "platform/media/frame_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace media {

namespace {

// FFmpeg's fast converters to 24-bit write whole blocks of this many pixels a row: with rows of
// exactly 3 * width bytes, a width that is not a multiple of it leaves the last pixels of each
// row unwritten or writes past the end of the last row. Measured on libswscale 6.7 (x86).
constexpr int kConverterBlock = 16;

// The largest picture accepted: a header may claim any size, and each copy of a picture is
// held in memory whole.
constexpr int kMaxSide = 16384;
constexpr int64_t kMaxPixels = int64_t{8192} * 4096;

// A grab this many frames ahead of the last one decodes on instead of seeking: decoding a few
// pictures is cheaper than going back to a key frame.
constexpr int64_t kDecodeOnFrames = 16;

void QuietLogging() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

// Frame rates a file may state; beyond them the number is a damaged or hostile header's, and
// frame arithmetic with it would overflow or number every picture the same.
constexpr int64_t kMaxFramesPerSecond = 1000;
constexpr int64_t kMinFramesPerSecondDen = 1000; // at least one frame in 1000 s

bool SaneRate(AVRational r) {
    if (r.num <= 0 || r.den <= 0) {
        return false;
    }
    return static_cast<int64_t>(r.num) <= kMaxFramesPerSecond * r.den &&
           static_cast<int64_t>(r.num) * kMinFramesPerSecondDen >= r.den;
}

AVRational FrameRateOf(const AVStream* st) {
    if (SaneRate(st->avg_frame_rate)) {
        return st->avg_frame_rate;
    }
    if (SaneRate(st->r_frame_rate)) {
        return st->r_frame_rate;
    }
    return AVRational{25, 1};
}

// How the stream's pictures are turned for showing: as its display matrix asks, else as stored.
Orientation StreamOrientation(const AVStream* st) {
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    int32_t matrix[9] = {};
    if (!data || size < sizeof matrix) {
        return Orientation{};
    }
    std::memcpy(matrix, data, sizeof matrix);
    return OrientationOf(matrix);
}

// Frames remembered as delivered, at most: beyond them a picture not decoded after a seek is
// taken as it came.
constexpr int64_t kMaxRemembered = int64_t{1} << 24;

// Packets read on, without decoding, from where a seek lands to a key picture's: a demuxer
// lands at its own index points (clusters, cue points) before it.
constexpr int kMaxPacketsToKey = 4096;

// Past this many threads a decoder's extra pictures in flight cost more memory and latency than
// they win: the frames a grab decodes on after a seek are few.
constexpr int kMaxDecodeThreads = 8;

std::atomic<int> g_forcedThreads{0};

int ProcessorsAllowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

// STILLO_DECODE_THREADS, read once: a whole number from 1 on; 0 when unset or not one.
int ThreadsFromEnvironment() {
    static const int threads = [] {
        const char* text = std::getenv("STILLO_DECODE_THREADS");
        int value = 0;
        if (!text) {
            return 0;
        }
        const char* end = text + std::strlen(text);
        const auto [rest, error] = std::from_chars(text, end, value);
        return error == std::errc{} && rest == end && value >= 1 ? value : 0;
    }();
    return threads;
}

// Below this many pixels a picture decodes in about the time that handing pictures between
// threads costs, and each seek then pays for the pictures the threads hold in flight: measured
// on 640 x 480 MPEG-4 and 320 x 240 MPEG-2 as slower grabs, sequential and random.
constexpr int64_t kThreadedPixels = int64_t{1280} * 720;

int DecodeThreads(int width, int height) {
    const int forced = g_forcedThreads.load(std::memory_order_relaxed);
    const int asked = forced > 0 ? forced : ThreadsFromEnvironment();
    if (asked <= 0 && static_cast<int64_t>(width) * height < kThreadedPixels) {
        return 1;
    }
    return std::min(asked > 0 ? asked : ProcessorsAllowed(), kMaxDecodeThreads);
}

} // namespace

void FrameDecoder::SetDecodeThreads(int count) {
    g_forcedThreads.store(std::max(0, count), std::memory_order_relaxed);
}

FrameDecoder::FrameDecoder() {
    QuietLogging();
}

FrameDecoder::~FrameDecoder() {
    Close();
}

void FrameDecoder::Close() {
    sws_freeContext(m_sws);
    m_sws = nullptr;
    av_frame_free(&m_work);
    av_frame_free(&m_held);
    av_frame_free(&m_pending);
    av_packet_free(&m_pkt);
    avcodec_free_context(&m_dec);
    m_input.Close();
    m_facts = StreamFacts{};
    m_numbering = Numbering{};
    m_keys = KeyPictures{};
    m_known = Known{};
    m_at = Standing{};
}

HRESULT FrameDecoder::OpenFile(const std::string& path) {
    Close();
    return m_input.Open(path);
}

int FrameDecoder::StreamCount() const {
    return m_input.Format() ? static_cast<int>(m_input.Format()->nb_streams) : 0;
}

MajorType FrameDecoder::StreamType(int stream) const {
    if (stream < 0 || stream >= StreamCount()) {
        return MajorType::Other;
    }
    const AVStream* st = m_input.Format()->streams[stream];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        return MajorType::Video;
    }
    if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        return MajorType::Audio;
    }
    return MajorType::Other;
}

HRESULT FrameDecoder::OpenStream(int stream) {
    if (StreamType(stream) != MajorType::Video) {
        return E_INVALIDARG;
    }
    m_pkt = av_packet_alloc();
    m_work = av_frame_alloc();
    m_held = av_frame_alloc();
    m_pending = av_frame_alloc();
    if (!m_pkt || !m_work || !m_held || !m_pending) {
        return E_OUTOFMEMORY;
    }
    m_facts.stream = stream;
    int ret = OpenDecoder();
    if (ret < 0) {
        return ret;
    }
    m_input.ChooseStream(stream);
    const AVStream* st = m_input.Format()->streams[stream];
    m_facts.orientation = StreamOrientation(st);
    const AVRational fps = FrameRateOf(st);
    m_facts.clock = StreamClock{st->time_base.num, st->time_base.den, fps.num, fps.den};
    ret = DecodeFirstPicture();
    if (ret < 0) {
        return ret;
    }
    DecideNumbering();
    if (m_known.frameCount <= 0) {
        return E_FAIL;
    }
    return SizePictureBuffers();
}

HRESULT FrameDecoder::DecodeFirstPicture() {
    // The first picture gives the true size and the time stamp that is frame 0. It stays
    // pending, so frame 0 and the frames after it decode on without a seek.
    m_at = Standing{};
    const int ret = ReceiveNext(m_pending);
    if (ret < 0) {
        return ret == AVERROR_EOF ? E_FAIL : ret;
    }
    if (m_pending->width <= 0 || m_pending->height <= 0 || m_pending->width > kMaxSide ||
        m_pending->height > kMaxSide ||
        static_cast<int64_t>(m_pending->width) * m_pending->height > kMaxPixels) {
        return E_FAIL;
    }
    m_facts.width = m_pending->width;
    m_facts.height = m_pending->height;
    const AVStream* st = m_input.Format()->streams[m_facts.stream];
    const int64_t ts = m_pending->best_effort_timestamp;
    m_facts.untimed =
        ts == AV_NOPTS_VALUE || (!SaneRate(st->avg_frame_rate) && !SaneRate(st->r_frame_rate));
    m_facts.firstTs = ts != AV_NOPTS_VALUE ? ts : 0;
    m_facts.rewindTs = m_input.FirstTime() != kNoTime ? m_input.FirstTime() : m_facts.firstTs;
    m_at.hasPending = true;
    m_at.needKey = false;
    m_at.fromStart = true;
    m_at.numbersTrusted = true;
    return S_OK;
}

void FrameDecoder::DecideNumbering() {
    const int64_t stated = m_input.Format()->streams[m_facts.stream]->nb_frames;
    const bool indexed = stated > 0 && IndexListsEveryPicture(stated);
    if (stated <= 0 || (indexed && !m_facts.untimed && Reorders())) {
        // The index's times are decode times: with pictures presented in another order, the
        // presentation times come from the packets.
        m_numbering = NumberingOfPackets(indexed);
    } else if (!indexed || !NumberingOfIndex(&m_numbering)) {
        // A count stated without an index that lists it is taken as it is.
        m_numbering = m_facts.untimed ? Numbering::DecodeOrder(stated)
                                      : Numbering::Counted(stated, m_facts.firstTs, m_facts.clock);
    }
    const int64_t count = m_numbering.Count() > 0 ? m_numbering.Count() : CountFromDuration();
    m_known.frameCount = count < INT32_MAX ? count : INT32_MAX;
}

bool FrameDecoder::IndexListsEveryPicture(int64_t stated) const {
    AVStream* st = m_input.Format()->streams[m_facts.stream];
    // A QuickTime index is the sample table: every picture, as often as the edit list presents
    // it, where the header counts each picture once.
    const char* name = m_input.Format()->iformat->name;
    const bool quickTime = name && std::strncmp(name, "mov,", 4) == 0;
    return avformat_index_get_entries_count(st) == stated || quickTime;
}

bool FrameDecoder::Reorders() const {
    const AVStream* st = m_input.Format()->streams[m_facts.stream];
    return st->codecpar->video_delay > 0 || m_dec->has_b_frames > 0;
}

Numbering FrameDecoder::NumberingOfPackets(bool keysKnown) {
    PacketSurvey survey = SurveyPackets(m_input.Path(), m_facts.stream);
    const AVCodecDescriptor* codec =
        avcodec_descriptor_get(m_input.Format()->streams[m_facts.stream]->codecpar->codec_id);
    m_facts.keysMeanNothing = survey.packets > 1 && survey.keyPackets == survey.packets &&
                              !(codec && (codec->props & AV_CODEC_PROP_INTRA_ONLY));
    // Pictures presented out of decode order, none of whose packets is presented after it is
    // decoded, carry times a parser made up in decode order (an elementary stream).
    const bool madeUp = Reorders() && !survey.presentedLater;
    if (m_facts.untimed || !survey.anyTimestamp || survey.timestampsRestart || madeUp) {
        return Numbering::DecodeOrder(survey.packets);
    }
    const Numbering numbering =
        Numbering::Decide(survey.times, m_facts.firstTs, survey.packets, m_facts.clock);
    if (keysKnown && numbering.ByDecodeOrder()) {
        // The nth picture presented is the one with the nth time.
        m_keys.Assign(KeyPictures::ByPresentation(std::move(survey.times), std::move(survey.keys)));
    }
    return numbering;
}

bool FrameDecoder::NumberingOfIndex(Numbering* numbering) {
    AVStream* st = m_input.Format()->streams[m_facts.stream];
    const int entries = avformat_index_get_entries_count(st);
    // Pictures an edit list leaves out are decoded but never come out of the decoder.
    std::vector<const AVIndexEntry*> shown;
    std::vector<int64_t> times;
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (!e) {
            return false;
        }
        if (!(e->flags & AVINDEX_DISCARD_FRAME)) {
            shown.push_back(e);
            times.push_back(e->timestamp);
        }
    }
    if (times.empty()) {
        return false;
    }
    const auto pictures = static_cast<int64_t>(shown.size());
    // Presented in the order they are decoded, the pictures' presentation times are the
    // index's decode times, moved to start at the first picture's.
    const int64_t shift = m_facts.firstTs - *std::min_element(times.begin(), times.end());
    bool fits = true;
    for (int64_t& t : times) {
        fits = fits && !__builtin_add_overflow(t, shift, &t);
    }
    *numbering = fits
                     ? Numbering::Decide(std::move(times), m_facts.firstTs, pictures, m_facts.clock)
                     : Numbering::DecodeOrder(pictures);
    if (numbering->ByDecodeOrder()) {
        NumberByIndex(shown, numbering);
    }
    return true;
}

void FrameDecoder::NumberByIndex(const std::vector<const AVIndexEntry*>& entries,
                                 Numbering* numbering) {
    // Only a decoder that holds no picture back gives them out in the index's order, and only
    // positions that rise tell each packet's place at once.
    const AVStream* st = m_input.Format()->streams[m_facts.stream];
    if (m_dec->has_b_frames > 0 || st->codecpar->video_delay > 0 ||
        m_pending->pkt_pos != entries.front()->pos) {
        return;
    }
    std::vector<int64_t> pos;
    std::vector<KeyPicture> keys;
    for (const AVIndexEntry* e : entries) {
        if (e->pos < 0 || (!pos.empty() && e->pos <= pos.back())) {
            return;
        }
        if (e->flags & AVINDEX_KEYFRAME) {
            keys.push_back(KeyPicture{static_cast<int64_t>(pos.size()), e->pos, e->timestamp});
        }
        pos.push_back(e->pos);
    }
    *numbering = Numbering::IndexPlaces(std::move(pos));
    m_keys.Assign(std::move(keys));
}

int64_t FrameDecoder::CountFromDuration() const {
    const AVFormatContext* fmt = m_input.Format();
    const AVStream* st = fmt->streams[m_facts.stream];
    const AVRational framesPerUnit = AVRational{m_facts.clock.fpsDen, m_facts.clock.fpsNum};
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
        return av_rescale_q(st->duration, st->time_base, framesPerUnit);
    }
    if (fmt->duration > 0) {
        return av_rescale_q(fmt->duration, AVRational{1, AV_TIME_BASE}, framesPerUnit);
    }
    return 0;
}

HRESULT FrameDecoder::SizePictureBuffers() {
    const int w = m_facts.width;
    const int h = m_facts.height;
    try {
        m_picture.assign(static_cast<size_t>(3) * w * h, 0);
        m_scratch.clear();
        m_scratchPitch = 0;
        if (w % kConverterBlock != 0 || !m_facts.orientation.Upright()) {
            const int padded = (w + kConverterBlock - 1) / kConverterBlock * kConverterBlock;
            m_scratchPitch = static_cast<ptrdiff_t>(3) * padded;
            // One spare row as a margin for a converter that reads or writes a little beyond.
            m_scratch.assign(static_cast<size_t>(m_scratchPitch) * (h + 1), 0);
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT FrameDecoder::OpenDecoder() {
    const AVStream* st = m_input.Format()->streams[m_facts.stream];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        return AVERROR_DECODER_NOT_FOUND;
    }
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    if (!dec) {
        return E_OUTOFMEMORY;
    }
    int ret = avcodec_parameters_to_context(dec, st->codecpar);
    if (ret >= 0) {
        dec->pkt_timebase = st->time_base;
        // Frame threads where the codec has them (H.264, HEVC, MPEG-4), else slices. A frame
        // thread holds its picture until the next packets are sent, but every picture still comes
        // out, in the same order and with its own packet's place and time, so numbering is
        // unchanged; a decoder opened again after a rewind keeps the count it was opened with.
        if (m_facts.threads <= 0) {
            m_facts.threads = DecodeThreads(st->codecpar->width, st->codecpar->height);
        }
        dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        dec->thread_count = m_facts.threads;
        dec->get_buffer2 = MarkedBuffer;
#if LIBAVCODEC_VERSION_MAJOR < 60
        // Otherwise every frame thread waits for this thread to hand it each buffer, and frame
        // threads decode no faster than one. MarkedBuffer keeps no state of its own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        dec->thread_safe_callbacks = 1;
#pragma GCC diagnostic pop
#endif
        ret = avcodec_open2(dec, codec, nullptr);
    }
    if (ret < 0) {
        avcodec_free_context(&dec);
        return ret;
    }
    avcodec_free_context(&m_dec);
    m_dec = dec;
    return S_OK;
}

// A packet the decoder refuses is skipped: a damaged spot in the file costs the pictures that
// depend on it, not the rest of the file.
int FrameDecoder::ReceiveNext(AVFrame* out) {
    for (;;) {
        const int ret = avcodec_receive_frame(m_dec, out);
        if (ret == 0) {
            ++m_tally.pictures;
            m_at.cutShort.Mark(out);
            return ret;
        }
        // A frame thread reports a packet it could not decode when its picture would have come
        // out, here, where one thread reports it on sending: a packet refused, not a decoder
        // that failed. Those sent after it are still to come.
        if (ret != AVERROR(EAGAIN) && (!FrameThreaded() || ret == AVERROR_EOF ||
                                       ret == AVERROR(ENOMEM) || ret == AVERROR_BUG)) {
            return ret;
        }
        if (ret != AVERROR(EAGAIN)) {
            continue;
        }
        if (m_at.flushed) {
            return AVERROR_EOF;
        }
        if (!FeedPacket()) {
            // End of file or a truncated file: drain what the decoder still holds.
            avcodec_send_packet(m_dec, nullptr);
            m_at.flushed = true;
        }
    }
}

bool FrameDecoder::FrameThreaded() const {
    return (m_dec->active_thread_type & FF_THREAD_FRAME) != 0;
}

bool FrameDecoder::FeedPacket() {
    if (m_input.Read(m_pkt) < 0) {
        return false;
    }
    if (m_pkt->stream_index == m_facts.stream) {
        // Near a packet marked damaged the file was cut short when it ends right after.
        if (m_at.cutShort.Packet(m_pkt) && !m_input.ReadAhead()) {
            m_at.cutShort.EndMet();
        }
        avcodec_send_packet(m_dec, m_pkt);
    }
    av_packet_unref(m_pkt);
    return true;
}

bool FrameDecoder::NumberOf(const AVFrame* frame, int64_t* number) {
    switch (m_numbering.Rule()) {
    case NumberRule::ByIndexPlace:
        if (!m_numbering.NumberOfPlace(frame->pkt_pos, number)) {
            return false;
        }
        break;
    case NumberRule::ByDecodeOrder:
        *number = m_at.decoded++;
        break;
    case NumberRule::ByTime:
        if (m_numbering.NumberOfTime(frame->best_effort_timestamp, number)) {
            break;
        }
        if (m_at.prevNumber < 0) {
            return false;
        }
        *number = m_at.prevNumber + 1;
        break;
    }
    m_at.prevNumber = *number;
    m_at.maxSeen = std::max(m_at.maxSeen, *number);
    return true;
}

void FrameDecoder::LookPastUndecoded(int64_t n) {
    if (m_at.hasPending) {
        return;
    }
    int ret = 0;
    // Pictures cut short after it show nothing either: the end is where the whole ones end.
    while ((ret = ReceiveNext(m_pending)) == 0 && CutShortWatch::CutShort(m_pending)) {
        int64_t passed = 0; // numbered all the same, so that those after keep their numbers
        NumberOf(m_pending, &passed);
        av_frame_unref(m_pending);
    }
    if (ret == 0) {
        m_at.hasPending = true;
        return;
    }
    av_frame_unref(m_pending);
    if (ret == AVERROR_EOF) {
        NoteEndOfStream(n);
    }
}

void FrameDecoder::NoteEndOfStream(int64_t n) {
    // Never below one frame: a file none of whose pictures was decoded keeps its first frame,
    // which delivers nothing.
    const int64_t real = std::max<int64_t>(m_known.maxKnown + 1, 1);
    if (m_at.maxSeen >= 0 && n > m_known.maxKnown && real < m_known.frameCount) {
        m_known.frameCount = real;
        m_known.countCorrected = true;
    }
}

void FrameDecoder::ResetAfterSeek() {
    avcodec_flush_buffers(m_dec);
    av_frame_unref(m_held);
    av_frame_unref(m_pending);
    m_input.DropReadAhead();
    m_at = Standing{};
    ++m_tally.seeks;
}

// Seeks to a key frame at or before frame (target - extraFrames), allowing for the pictures a
// decoder with B-frames holds back: to the last time stamp that is numbered so, so a key
// picture on that frame itself is found, not the one before it.
void FrameDecoder::SeekBefore(int64_t target, int64_t extraFrames) {
    const int64_t k = target - m_dec->has_b_frames - extraFrames;
    int64_t ts = 0;
    if (m_numbering.ByDecodeOrder() || m_facts.keysMeanNothing || !m_numbering.LastTimeOf(k, &ts) ||
        !m_input.SeekTime(ts)) {
        RewindToStart();
        return;
    }
    ResetAfterSeek();
}

void FrameDecoder::RewindToStart(bool reopen) {
    // Pictures numbered as they come have no time stamp to seek by: back to the first byte.
    const bool sought = !reopen && m_input.SeekStart(m_numbering.ByDecodeOrder(), m_facts.rewindTs);
    ResetAfterSeek();
    // Demuxers whose seeks land elsewhere (time codes that go backwards, a damaged index, a
    // single picture) would number the pictures after it from the wrong place.
    const bool fromStart = (sought && m_input.AtFirstPacket()) || (m_dec && m_input.Reopen());
    m_at.fromStart = fromStart;
    m_at.numbersTrusted = fromStart;
    // From the first packet every picture counts, key or not, as it did at opening.
    m_at.needKey = false;
    // And a decoder as fresh as at opening: what one learned of a damaged stream (a flag it
    // corrected, a size it guessed) would make the same pictures come out otherwise. Should
    // none be had, the old one goes on.
    if (fromStart) {
        OpenDecoder();
    }
}

bool FrameDecoder::Deliver(const AVFrame* frame, const PictureRows& target, const RowsSink& sink) {
    const int pitch = 3 * Width();
    PictureRows rows = target;
    // A target whose rows would overlap, or whose pitch the converter cannot take, is not
    // written; the picture goes into the decoder's own buffer instead.
    if (!rows.top || rows.pitch > INT_MAX || rows.pitch < -INT_MAX ||
        (rows.pitch < pitch && rows.pitch > -pitch)) {
        // Bottom-up: the top row is the last one.
        rows.top = m_picture.data() + static_cast<size_t>(pitch) * (Height() - 1);
        rows.pitch = -pitch;
    }
    const int w = m_facts.width;
    const int h = m_facts.height;
    // The picture as stored, in 24-bit rows: the frame's own when it has that form already.
    const uint8_t* stored = frame->data[0];
    ptrdiff_t storedPitch = frame->linesize[0];
    if (frame->format != AV_PIX_FMT_BGR24 || frame->width != w || frame->height != h) {
        m_sws = sws_getCachedContext(m_sws, frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), w, h,
                                     AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_sws) {
            return false;
        }
        // The converter writes each row where the rows say, so a bottom-up buffer is written
        // from its last row with a negative pitch. A width the converter's blocks do not
        // divide, and a picture to be turned, go through padded rows first.
        const bool padded = !m_scratch.empty();
        uint8_t* dst[4] = {padded ? m_scratch.data() : rows.top, nullptr, nullptr, nullptr};
        int dstStride[4] = {static_cast<int>(padded ? m_scratchPitch : rows.pitch), 0, 0, 0};
        sws_scale(m_sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        if (!padded) {
            sink(rows);
            return true;
        }
        stored = m_scratch.data();
        storedPitch = m_scratchPitch;
    }
    TurnUpright(stored, storedPitch, w, h, m_facts.orientation, rows.top, rows.pitch);
    sink(rows);
    return true;
}

HRESULT FrameDecoder::DecodeFrame(int64_t n, const Sink& sink) {
    return DecodeFrameInto(n, PictureRows{},
                           [&](const PictureRows&) { sink(m_picture.data(), m_picture.size()); });
}

HRESULT FrameDecoder::DecodeFrameInto(int64_t n, const PictureRows& target, const RowsSink& sink) {
    if (!m_dec || n < 0 || n >= m_known.frameCount) {
        return S_FALSE;
    }
    if (n == m_at.lastNumber) {
        // Asked again at once: the picture is still held.
        return DeliverHeld(n, target, sink);
    }
    PositionFor(n);
    FrameSearch search;
    search.n = n;
    search.gotAny = m_at.hasHeld;
    for (;;) {
        const Next next = NextNumberedPicture();
        Step step = Step::GoOn;
        if (next.kind == Next::Failed) {
            return next.error;
        }
        if (next.kind == Next::Ended) {
            step = RetryAtEnd(&search) ? Step::GoOn : Step::Missing;
        } else if (next.kind == Next::Numbered) {
            step = next.number <= n ? HoldUpTo(next.number, &search)
                                    : PastTarget(next.number, &search);
        }
        if (step == Step::Deliver) {
            return DeliverHeld(n, target, sink);
        }
        if (step == Step::Missing) {
            return S_FALSE;
        }
    }
}

FrameDecoder::Step FrameDecoder::HoldUpTo(int64_t number, FrameSearch* search) {
    // The decoded picture stays held (the decoder's pool just keeps one buffer more), so a gap
    // after it shows it again wherever that grab's picture goes.
    av_frame_unref(m_held);
    av_frame_move_ref(m_held, m_work);
    m_at.hasHeld = true;
    m_at.heldUndecoded = Undecoded(m_held);
    m_at.lastNumber = -1;
    search->gotAny = true;
    if (number < search->n) {
        return Step::GoOn;
    }
    if (m_at.heldUndecoded && RetryFromStart(search)) {
        return Step::GoOn;
    }
    if (m_at.heldUndecoded) {
        LookPastUndecoded(search->n);
    }
    return Step::Deliver;
}

FrameDecoder::Step FrameDecoder::PastTarget(int64_t number, FrameSearch* search) {
    // A gap in the time stamps: the picture shown at the frame is the one before it.
    if (m_at.hasHeld && m_at.heldUndecoded && RetryFromStart(search)) {
        av_frame_unref(m_work);
        return Step::GoOn;
    }
    if (m_at.hasHeld) {
        av_frame_move_ref(m_pending, m_work);
        m_at.hasPending = true;
        m_at.pendingNumber = number;
        return Step::Deliver;
    }
    av_frame_unref(m_work);
    if (!RetryEarlier(search, search->n <= m_known.maxKnown)) {
        m_at.positioned = false;
        return Step::Missing;
    }
    return Step::GoOn;
}

HRESULT FrameDecoder::DeliverHeld(int64_t n, const PictureRows& target, const RowsSink& sink) {
    // Frame n is where the decoder stands once it is delivered; a gap after it shows it again.
    m_at.lastNumber = n;
    if (m_at.heldUndecoded) {
        return AVERROR_INVALIDDATA;
    }
    // A frame delivered is in the file, even shown over a gap before a picture not decoded.
    m_known.maxKnown = std::max(m_known.maxKnown, n);
    if (n < kMaxRemembered) {
        if (m_known.delivered.size() <= static_cast<size_t>(n)) {
            m_known.delivered.resize(n + 1);
        }
        m_known.delivered[n] = true;
    }
    return Deliver(m_held, target, sink) ? S_OK : E_FAIL;
}

FrameDecoder::Next FrameDecoder::NextNumberedPicture() {
    Next next;
    if (m_at.hasPending) {
        av_frame_move_ref(m_work, m_pending);
        m_at.hasPending = false;
        if (m_at.pendingNumber >= 0) {
            // Numbered once already: numbered again by decode order it would count twice.
            next.number = m_at.pendingNumber;
            m_at.pendingNumber = -1;
            return next;
        }
    } else {
        const int ret = ReceiveNext(m_work);
        if (ret < 0) {
            m_at.positioned = false;
            av_frame_unref(m_work);
            next.kind = ret == AVERROR_EOF ? Next::Ended : Next::Failed;
            next.error = ret;
            return next;
        }
    }
    if (!PassesKeyCheck() || !NumberOf(m_work, &next.number)) {
        av_frame_unref(m_work);
        next.kind = Next::PassedOver;
        return next;
    }
    if (CutShortWatch::CutShort(m_work)) {
        // What the end of the file cut short is not in it: its number shows the picture before
        // it, as a gap in the time stamps does, in whatever order it is reached.
        av_frame_unref(m_work);
        next.kind = Next::PassedOver;
        return next;
    }
    // Frames up to a picture are in the file.
    m_known.maxKnown = std::max(m_known.maxKnown, next.number);
    if (m_work->key_frame && m_numbering.Rule() == NumberRule::ByDecodeOrder &&
        m_at.numbersTrusted && !m_facts.keysMeanNothing) {
        m_keys.Learn(KeyPicture{next.number, m_work->pkt_pos, m_work->pts});
    }
    return next;
}

bool FrameDecoder::PassesKeyCheck() {
    if (!m_at.needKey) {
        return true;
    }
    // After a seek the pictures before the first key frame lack their references.
    if (!m_work->key_frame) {
        return false;
    }
    m_at.needKey = false;
    if (!m_at.checkKey) {
        return true;
    }
    m_at.checkKey = false;
    if (KeyPictures::Matches(m_work->pkt_pos, m_work->pts, m_at.expectedKey)) {
        return true;
    }
    m_keys.Forget(m_at.expectedKey.number);
    RewindToStart();
    return false;
}

void FrameDecoder::PositionFor(int64_t n) {
    const bool ahead = m_at.positioned && n > m_at.lastNumber;
    if (!m_numbering.ByDecodeOrder()) {
        if (!ahead || n > m_at.lastNumber + kDecodeOnFrames) {
            SeekBefore(n, 0);
        }
        return;
    }
    // Pictures numbered by decode order are reached by decoding on: from where the decoder
    // stands when the frame is ahead, from the last key picture before it when that is nearer,
    // else from the start.
    const KeyPicture* key = m_keys.AtOrBefore(n);
    const int64_t standing = std::max(m_at.lastNumber, m_at.prevNumber);
    if (key && (!ahead || key->number > standing + kDecodeOnFrames)) {
        JumpToKey(*key);
    } else if (!ahead) {
        SeekBefore(n, 0);
    }
}

void FrameDecoder::JumpToKey(KeyPicture key) {
    ResetAfterSeek();
    if (m_numbering.Rule() == NumberRule::ByIndexPlace) {
        // Each picture's number is its packet's place: wherever the seek lands.
        if (!m_input.SeekTime(key.ts)) {
            RewindToStart();
        }
        return;
    }
    // As a rewind, by the packet's place where the pictures may have no time stamps to seek by
    // (and a byte seek does not lose the demuxer), else by the key's time stamp, which need not
    // be the only one of its value: the numbers go on from the key's only once its packet is
    // found where the decoder starts.
    const bool found = (key.pos >= 0 && m_input.SeekBytes(key.pos) && ReadOnToKey(key)) ||
                       (m_input.SeekTime(key.ts) && ReadOnToKey(key));
    if (!found) {
        m_keys.Forget(key.number);
        RewindToStart();
        return;
    }
    m_at.decoded = key.number;
    m_at.numbersTrusted = true;
    m_at.checkKey = true;
    m_at.expectedKey = key;
}

bool FrameDecoder::ReadOnToKey(const KeyPicture& key) {
    // Without positions a time stamp may come again: only the packet landed on is taken.
    const int packets = key.pos >= 0 ? kMaxPacketsToKey : 1;
    for (int i = 0; i < packets; ++i) {
        const AVPacket* pkt = m_input.ReadAheadOwn();
        if (!pkt) {
            break;
        }
        if (KeyPictures::Matches(pkt->pos, pkt->pts, key)) {
            return true;
        }
        const bool past = pkt->pos > key.pos;
        m_input.DropReadAhead();
        if (past) {
            break;
        }
    }
    return false;
}

bool FrameDecoder::RetryFromStart(FrameSearch* search) {
    const bool delivered =
        search->n < static_cast<int64_t>(m_known.delivered.size()) && m_known.delivered[search->n];
    if (m_at.fromStart || search->fromStart || !delivered) {
        return false;
    }
    search->fromStart = true;
    search->gotAny = false;
    RewindToStart();
    return true;
}

bool FrameDecoder::RetryAtEnd(FrameSearch* search) {
    // An end before a frame known to be there is not the file's.
    const bool belied = search->n <= m_known.maxKnown || m_at.maxSeen < m_known.maxKnown;
    if ((!search->gotAny || belied) && RetryEarlier(search, belied)) {
        return true;
    }
    NoteEndOfStream(search->n);
    return false;
}

// Farther back from the target each time a seek lands past it, or the stream ends before a
// frame known to be there: 2 s, 8 s, 32 s, then the start of the stream, before which there is
// nothing. A frame known to be there (or an end before one) and still not found is looked for
// once more in the file opened again: a damaged file may read on after a seek otherwise than it
// did from its opening.
bool FrameDecoder::RetryEarlier(FrameSearch* search, bool known) {
    if (m_at.fromStart || search->attempt >= 4) {
        if (search->reopened || !known) {
            return false;
        }
        search->reopened = true;
        RewindToStart(true);
    } else if (++search->attempt == 4) {
        RewindToStart();
    } else {
        // Whole frames a second, plus one.
        const StreamClock& c = m_facts.clock;
        const int64_t fps = c.fpsNum / (c.fpsDen > 0 ? c.fpsDen : 1) + 1;
        int64_t back = 2 * fps;
        for (int i = 1; i < search->attempt; ++i) {
            back *= 4;
        }
        SeekBefore(search->n, back);
    }
    search->gotAny = false;
    return true;
}

} // namespace media
