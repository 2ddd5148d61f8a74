// The numbering rule decided from a list of presentation times, without a file: by time where
// every picture gets a number of its own and the numbers do not run far ahead of the pictures,
// else by decode order; and the number each time gets.
#include "platform/media/numbering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace {

using media::Numbering;
using media::NumberRule;
using media::StreamClock;

// 30 frames a second counted in 1/600 s, as QuickTime writes: 20 units a frame.
const StreamClock kQuickTime{1, 600, 30, 1};

// Times at whole frames (frame f at 20 f), moved by the units given.
std::vector<int64_t> AtFrames(const std::vector<int64_t>& frames, int64_t moved = 0) {
    std::vector<int64_t> times;
    for (const int64_t f : frames) {
        times.push_back(20 * f + moved);
    }
    return times;
}

std::vector<int64_t> Range(int64_t from, int64_t to) {
    std::vector<int64_t> frames;
    for (int64_t f = from; f < to; ++f) {
        frames.push_back(f);
    }
    return frames;
}

TEST(Numbering, DecidedFromTheListOfTimes) {
    std::vector<int64_t> gapped = Range(0, 10);
    gapped.push_back(12); // a picture left out, then the rate halves
    gapped.push_back(14);
    std::vector<int64_t> shuffled = Range(0, 8);
    std::reverse(shuffled.begin(), shuffled.end()); // presented order need not be the list's
    const struct {
        const char* name;
        std::vector<int64_t> times;
        int64_t first;
        int64_t pictures;
        NumberRule rule;
        int64_t count;
    } cases[] = {
        {"every frame", AtFrames(Range(0, 10)), 0, 10, NumberRule::ByTime, 10},
        {"in any order", AtFrames(shuffled), 0, 8, NumberRule::ByTime, 8},
        {"late start", AtFrames(Range(7, 17)), 140, 10, NumberRule::ByTime, 10},
        {"gaps reach the last", AtFrames(gapped), 0, 12, NumberRule::ByTime, 15},
        // The count never below the pictures, though times end early.
        {"more pictures than times", AtFrames(Range(0, 5)), 0, 9, NumberRule::ByTime, 9},
        {"no times at all", {}, 0, 6, NumberRule::ByTime, 6},
        // 9 rounds to frame 0, as 0 does: two pictures on one number.
        {"two on one number", {0, 9, 40, 60}, 0, 4, NumberRule::ByDecodeOrder, 4},
        {"a picture before the first", AtFrames(Range(0, 4)), 20, 4, NumberRule::ByDecodeOrder, 4},
        // Numbers up to 4 times the pictures are a variable rate; from 4 times a jump.
        {"just under four times", AtFrames({0, 1, 2, 11}), 0, 3, NumberRule::ByTime, 12},
        {"four times", AtFrames({0, 1, 2, 12}), 0, 3, NumberRule::ByDecodeOrder, 3},
        {"a time too far to count", {0, INT64_MIN + 5}, 100, 2, NumberRule::ByDecodeOrder, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Numbering n = Numbering::Decide(c.times, c.first, c.pictures, kQuickTime);
        EXPECT_EQ(n.Rule(), c.rule);
        EXPECT_EQ(n.ByDecodeOrder(), c.rule != NumberRule::ByTime);
        EXPECT_EQ(n.Count(), c.count);
    }
}

// Capture jitter against a plain reference: numbered by time exactly when every picture's
// rounded frame is its own, and each time then numbered as the reference rounds it.
TEST(Numbering, JitteredTimesAgainstAPlainReference) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 300; ++trial) {
        const int pictures = 2 + static_cast<int>(rng() % 40);
        const int jitter = static_cast<int>(rng() % 15); // up to 14 of 20 units a frame
        std::vector<int64_t> times;
        for (int k = 0; k < pictures; ++k) {
            const int64_t off = 2 * static_cast<int64_t>(rng() % (jitter + 1)) - jitter;
            times.push_back(20 * k + off + 1000);
        }
        const int64_t first = times.front();
        std::set<int64_t> numbers;
        bool own = true;
        for (const int64_t t : times) {
            const double frames = static_cast<double>(t - first) / 20.0;
            own = own && frames > -0.5 && numbers.insert(std::llround(frames)).second;
        }
        own = own && *numbers.rbegin() / 4 < pictures;
        const Numbering n = Numbering::Decide(times, first, pictures, kQuickTime);
        ASSERT_EQ(n.Rule() == NumberRule::ByTime, own) << "trial " << trial;
        if (!own) {
            EXPECT_EQ(n.Count(), pictures);
            continue;
        }
        EXPECT_EQ(n.Count(), std::max<int64_t>(pictures, *numbers.rbegin() + 1));
        for (const int64_t t : times) {
            int64_t got = -1;
            ASSERT_TRUE(n.NumberOfTime(t, &got));
            EXPECT_EQ(got, std::llround(static_cast<double>(t - first) / 20.0));
        }
    }
}

TEST(Numbering, NumbersByPlaceAndSeekTimes) {
    const Numbering places = Numbering::IndexPlaces({100, 250, 900});
    EXPECT_EQ(places.Rule(), NumberRule::ByIndexPlace);
    EXPECT_TRUE(places.ByDecodeOrder());
    EXPECT_EQ(places.Count(), 3);
    const struct {
        int64_t pos;
        bool found;
        int64_t number;
    } at[] = {{100, true, 0}, {250, true, 1}, {900, true, 2}, {101, false, 0}, {-1, false, 0}};
    for (const auto& a : at) {
        int64_t number = 0;
        EXPECT_EQ(places.NumberOfPlace(a.pos, &number), a.found) << a.pos;
        EXPECT_EQ(number, a.number) << a.pos;
    }
    // Frame k ends half a frame after it starts: the seek for it is to the last unit before.
    const Numbering byTime = Numbering::Counted(10, 140, kQuickTime);
    int64_t ts = 0;
    EXPECT_FALSE(byTime.LastTimeOf(0, &ts));
    ASSERT_TRUE(byTime.LastTimeOf(3, &ts));
    EXPECT_EQ(ts, 140 + 69);
    int64_t number = 0;
    ASSERT_TRUE(byTime.NumberOfTime(ts, &number));
    EXPECT_EQ(number, 3);
    ASSERT_TRUE(byTime.NumberOfTime(ts + 1, &number));
    EXPECT_EQ(number, 4);
    EXPECT_FALSE(byTime.NumberOfTime(media::kNoTime, &number));
}

} // namespace
