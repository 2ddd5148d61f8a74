#include "platform/media/damage_marks.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace media {

namespace {

constexpr uint8_t kUnwritten[] = {0x13, 0xF1, 0x07, 0xE5, 0x29, 0xD3, 0x3B, 0xC7};
// Fewer marked bytes would match real pictures too often.
constexpr int kMinUnwritten = 4;

// The bytes of the first row of the first plane the mark covers; 0 when it is too narrow.
int MarkedBytes(const AVFrame* frame) {
    const int row =
        av_image_get_linesize(static_cast<AVPixelFormat>(frame->format), frame->width, 0);
    const int bytes = std::min(row, static_cast<int>(sizeof kUnwritten));
    return frame->data[0] && bytes >= kMinUnwritten && frame->linesize[0] >= bytes ? bytes : 0;
}

// What a picture cut short carries as its opaque pointer.
char kCutShort;

// Demuxers mark a packet damaged for many reasons (a transport stream's counters that jump
// where two files were joined); only where the file ends within this many packets after it is
// it sure that the pictures from there on lost their data (a picture cut short, the pictures
// after it concealed from older ones).
constexpr int kTailPackets = 4;

} // namespace

int MarkedBuffer(AVCodecContext* dec, AVFrame* frame, int flags) {
    const int ret = avcodec_default_get_buffer2(dec, frame, flags);
    const int bytes = ret >= 0 ? MarkedBytes(frame) : 0;
    if (bytes > 0) {
        std::memcpy(frame->data[0], kUnwritten, bytes);
    }
    return ret;
}

bool Unwritten(const AVFrame* frame) {
    const int bytes = MarkedBytes(frame);
    return bytes > 0 && std::memcmp(frame->data[0], kUnwritten, bytes) == 0;
}

bool CutShortWatch::Packet(const AVPacket* pkt) {
    if (pkt->flags & AV_PKT_FLAG_CORRUPT) {
        m_sinceDamaged = 0;
        m_tail.clear();
    } else if (m_sinceDamaged >= 0 && ++m_sinceDamaged > kTailPackets) {
        m_sinceDamaged = -1;
    }
    if (m_sinceDamaged < 0) {
        return false;
    }
    m_tail.push_back(Tail{pkt->pos, pkt->pts});
    return true;
}

void CutShortWatch::Mark(AVFrame* frame) const {
    if (!m_cut) {
        return;
    }
    const bool fromTail = std::any_of(m_tail.begin(), m_tail.end(), [&](const Tail& t) {
        if (t.pos >= 0 && frame->pkt_pos >= 0) {
            return t.pos == frame->pkt_pos;
        }
        return t.pts == AV_NOPTS_VALUE || frame->pts == AV_NOPTS_VALUE || t.pts == frame->pts;
    });
    if (fromTail) {
        frame->opaque = &kCutShort;
    }
}

bool CutShortWatch::CutShort(const AVFrame* frame) {
    return frame->opaque == &kCutShort;
}

bool Undecoded(const AVFrame* frame) {
    return CutShortWatch::CutShort(frame) || Unwritten(frame);
}

} // namespace media
