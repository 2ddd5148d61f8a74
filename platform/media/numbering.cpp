#include "platform/media/numbering.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>

namespace media {

static_assert(kNoTime == AV_NOPTS_VALUE, "an unknown time is FFmpeg's");

namespace {

// Numbers by time that reach this many times as far as the pictures would by decode order are
// nearly all gaps: a jump in the time stamps, not a variable rate.
constexpr int64_t kMaxNumbersPerPicture = 4;

// The frame, to the nearest, that lies sinceFirst time units after frame 0.
int64_t FramesIn(int64_t sinceFirst, const StreamClock& c) {
    return av_rescale_q(sinceFirst, AVRational{c.tbNum, c.tbDen}, AVRational{c.fpsDen, c.fpsNum});
}

} // namespace

Numbering Numbering::Decide(std::vector<int64_t> times, int64_t first, int64_t pictures,
                            const StreamClock& clock) {
    Numbering by = Counted(pictures, first, clock);
    if (times.empty()) {
        return by;
    }
    // Numbered by time, the numbers reach the last picture's time: a stream that leaves
    // pictures out (a variable rate) has more numbers than pictures, each gap showing the
    // picture before it. Two pictures on one number would hide one of them, and a picture
    // before the first would never be shown: such a stream is numbered by decode order, as is
    // one whose numbers are nearly all gaps.
    std::vector<int64_t>& numbers = times;
    for (int64_t& t : numbers) {
        int64_t sinceFirst = 0;
        if (__builtin_sub_overflow(t, first, &sinceFirst)) {
            return DecodeOrder(pictures);
        }
        t = FramesIn(sinceFirst, clock);
    }
    std::sort(numbers.begin(), numbers.end());
    if (numbers.front() < 0 ||
        std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end() ||
        numbers.back() / kMaxNumbersPerPicture >= pictures) {
        return DecodeOrder(pictures);
    }
    by.m_count = std::max(pictures, numbers.back() + 1);
    return by;
}

Numbering Numbering::Counted(int64_t count, int64_t first, const StreamClock& clock) {
    Numbering by;
    by.m_rule = NumberRule::ByTime;
    by.m_count = count;
    by.m_first = first;
    by.m_clock = clock;
    return by;
}

Numbering Numbering::DecodeOrder(int64_t pictures) {
    Numbering by;
    by.m_count = pictures;
    return by;
}

Numbering Numbering::IndexPlaces(std::vector<int64_t> positions) {
    Numbering by;
    by.m_rule = NumberRule::ByIndexPlace;
    by.m_count = static_cast<int64_t>(positions.size());
    by.m_places = std::move(positions);
    return by;
}

bool Numbering::NumberOfTime(int64_t ts, int64_t* number) const {
    int64_t sinceFirst = 0;
    if (ts == kNoTime || __builtin_sub_overflow(ts, m_first, &sinceFirst)) {
        return false;
    }
    *number = FramesIn(sinceFirst, m_clock);
    return true;
}

bool Numbering::NumberOfPlace(int64_t pos, int64_t* number) const {
    const auto at = std::lower_bound(m_places.begin(), m_places.end(), pos);
    if (at == m_places.end() || *at != pos) {
        return false;
    }
    *number = at - m_places.begin();
    return true;
}

bool Numbering::LastTimeOf(int64_t k, int64_t* ts) const {
    if (k <= 0) {
        return false;
    }
    // Frame k ends before (k + 1/2) frame times: the last unit before it.
    const int64_t units =
        k < INT64_MAX / 2
            ? av_rescale_rnd(2 * k + 1, int64_t{m_clock.fpsDen} * m_clock.tbDen,
                             2 * int64_t{m_clock.fpsNum} * m_clock.tbNum, AV_ROUND_UP) -
                  1
            : 0;
    return units >= 0 && !__builtin_add_overflow(m_first, units, ts);
}

} // namespace media
