// The cut-short watch: a file that ends within four packets after one marked damaged was cut
// there, and only the pictures decoded from that packet on are marked.
#include "platform/media/damage_marks.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using media::CutShortWatch;

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Packet k lies at 1000 k and is presented at 10 k; those listed are marked damaged.
void Feed(CutShortWatch* watch, int packets, const std::vector<int>& damaged,
          std::vector<bool>* looks) {
    std::unique_ptr<AVPacket, PacketDeleter> pkt(av_packet_alloc());
    for (int k = 0; k < packets; ++k) {
        pkt->pos = 1000 * k;
        pkt->pts = 10 * k;
        pkt->flags =
            std::find(damaged.begin(), damaged.end(), k) != damaged.end() ? AV_PKT_FLAG_CORRUPT : 0;
        looks->push_back(watch->Packet(pkt.get()));
    }
}

TEST(CutShortWatch, LooksForTheEndWithinFourPacketsOfDamage) {
    const struct {
        const char* name;
        int packets;
        std::vector<int> damaged;
        std::vector<bool> looks;
    } cases[] = {
        {"none damaged", 3, {}, {false, false, false}},
        {"the damaged one and four after", 7, {1}, {false, true, true, true, true, true, false}},
        {"damage again starts anew", 8, {0, 3}, {true, true, true, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CutShortWatch watch;
        std::vector<bool> looks;
        Feed(&watch, c.packets, c.damaged, &looks);
        EXPECT_EQ(looks, c.looks);
    }
}

TEST(CutShortWatch, MarksOnlyPicturesOfTheCutTail) {
    // Packets 0-5, 3 damaged, the file ending after 5: 3, 4 and 5 are the cut tail.
    const struct {
        const char* name;
        int64_t pos;
        int64_t pts;
        bool ended;
        bool cut;
    } cases[] = {
        {"from the damaged packet", 3000, 30, true, true},
        {"from a packet after it", 5000, 50, true, true},
        {"whole, held back by the decoder", 2000, 20, true, false},
        {"found by time without a place", -1, 40, true, true},
        {"whole, found by time", -1, 10, true, false},
        {"neither place nor time", -1, AV_NOPTS_VALUE, true, true},
        {"the end not met", 3000, 30, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CutShortWatch watch;
        std::vector<bool> looks;
        Feed(&watch, 6, {3}, &looks);
        if (c.ended) {
            watch.EndMet();
        }
        std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
        frame->pkt_pos = c.pos;
        frame->pts = c.pts;
        watch.Mark(frame.get());
        EXPECT_EQ(CutShortWatch::CutShort(frame.get()), c.cut);
        EXPECT_EQ(media::Undecoded(frame.get()), c.cut);
    }
}

} // namespace
