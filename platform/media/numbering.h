// How the pictures of a stream get their frame numbers: one rule, decided once at opening from
// the presentation times of every picture, and kept until the stream is closed.
//
//  - By time: frame n is the picture whose presentation time, counted from the first picture's
//    at the stream's rate, rounds to n; a number no picture falls on shows the picture before
//    it, and the count reaches the last picture.
//  - By decode order: frame n is the nth picture presented, and the count is the number of
//    pictures. Chosen where numbering by time would put two pictures on one number, give a
//    picture a number below the first, or reach four times as far as there are pictures (a jump
//    in the time stamps, not a variable rate); and for a stream without time stamps or whose
//    time stamps start again.
//  - By place in the index: decode order, where the container's index lists every packet at a
//    rising position and the decoder holds no picture back: frame n is the picture decoded from
//    the nth packet the index lists, wherever decoding started.
//
// Standard library only, so that a rule can be tried on a list of times without a file.
#pragma once

#include <cstdint>
#include <vector>

namespace media {

// A time stamp that is not known (FFmpeg's "no presentation time").
constexpr int64_t kNoTime = INT64_MIN;

// A stream's time base and frame rate: time stamp t lies t * tbNum / tbDen seconds in, frame f
// starts f * fpsDen / fpsNum seconds in.
struct StreamClock {
    int tbNum = 1;
    int tbDen = 25;
    int fpsNum = 25;
    int fpsDen = 1;
};

enum class NumberRule { ByTime, ByDecodeOrder, ByIndexPlace };

class Numbering {
public:
    // Pictures of a stream whose presentation times are given (in any order; first: the time
    // that is frame 0), by time where that shows each picture once, else by decode order.
    static Numbering Decide(std::vector<int64_t> times, int64_t first, int64_t pictures,
                            const StreamClock& clock);
    // By time, count pictures counted from first, where the times are not known in advance.
    static Numbering Counted(int64_t count, int64_t first, const StreamClock& clock);
    static Numbering DecodeOrder(int64_t pictures);
    // By the places of the packets the pictures are decoded from: their positions in the file,
    // rising.
    static Numbering IndexPlaces(std::vector<int64_t> positions);

    NumberRule Rule() const { return m_rule; }
    // Pictures numbered as they come rather than by their times.
    bool ByDecodeOrder() const { return m_rule != NumberRule::ByTime; }
    // The frame count as decided at opening.
    int64_t Count() const { return m_count; }

    // By time: the number of a picture presented at ts; false when ts is unknown or too far
    // from the first.
    bool NumberOfTime(int64_t ts, int64_t* number) const;
    // By place in the index: the number of the picture decoded from the packet at pos; false
    // when the index lists no packet there.
    bool NumberOfPlace(int64_t pos, int64_t* number) const;
    // By time: the last time stamp before frame k ends, where a seek for it lands; false for
    // k <= 0 or a time out of range.
    bool LastTimeOf(int64_t k, int64_t* ts) const;

private:
    NumberRule m_rule = NumberRule::ByDecodeOrder;
    int64_t m_count = 0;
    int64_t m_first = 0;
    StreamClock m_clock;
    std::vector<int64_t> m_places;
};

} // namespace media
