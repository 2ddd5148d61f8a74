// Marks on pictures that were not decoded, so that they are never delivered: a picture the
// decoder wrote no pixel of, and one decoded from what the end of the file cut short.
#pragma once

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace media {

// The decoder's buffer allocator: every new picture buffer starts with a mark in its first row,
// where every decoder we know writes first. Called on the decoder's own threads at once: it
// touches nothing but the buffer it hands out.
int MarkedBuffer(AVCodecContext* dec, AVFrame* frame, int flags);
// The picture still holds the mark: the decoder wrote nothing into it (a damaged JPEG whose
// scan is lost comes out as the buffer's last contents, another frame's picture).
bool Unwritten(const AVFrame* frame);

// Watches the packets that go into the decoder for a file cut short: one that ends within a
// few packets after a packet the demuxer marked damaged was cut there. Only the pictures decoded
// from that packet and those after it are cut short: a decoder that holds pictures back to
// present them in order still gives out whole ones decoded before.
class CutShortWatch {
public:
    // A packet of the stream goes into the decoder; true when the file's end must be looked
    // for right after it.
    bool Packet(const AVPacket* pkt);
    // The file ended right after the packet: it was cut short.
    void EndMet() { m_cut = true; }
    // Marks a picture coming out of the decoder as cut short when it was decoded from a packet
    // of the cut tail (any picture once the file is known to be cut, where the packets carry
    // neither place nor time).
    void Mark(AVFrame* frame) const;
    static bool CutShort(const AVFrame* frame);

private:
    // A packet of the tail: where it lies in the file and its presentation time.
    struct Tail {
        int64_t pos = -1;
        int64_t pts = INT64_MIN;
    };
    // Packets since the last one marked damaged; -1 none lately.
    int m_sinceDamaged = -1;
    bool m_cut = false;
    // The packets from the damaged one on.
    std::vector<Tail> m_tail;
};

// A picture not decoded: unwritten, or cut short.
bool Undecoded(const AVFrame* frame);

} // namespace media
