// Key pictures: numbered from presentation times, found at or before a frame, learnt and
// forgotten, and recognised by their packet's place or time.
#include "platform/media/key_pictures.h"

#include "platform/media/numbering.h"

#include <gtest/gtest.h>

namespace {

using media::KeyPicture;
using media::KeyPictures;

std::vector<int64_t> Numbers(const std::vector<KeyPicture>& keys) {
    std::vector<int64_t> numbers;
    for (const KeyPicture& k : keys) {
        numbers.push_back(k.number);
    }
    return numbers;
}

TEST(KeyPictures, NumberedByThePlaceOfTheirPresentationTime) {
    // Decode order I0 P3 B1 B2 I6 P9 B7 B8 (times in tens): the keys are presented 0th and 4th.
    const std::vector<int64_t> times = {0, 30, 10, 20, 60, 90, 70, 80};
    const struct {
        const char* name;
        std::vector<int64_t> times;
        std::vector<int64_t> keyTimes;
        std::vector<int64_t> numbers;
    } cases[] = {
        {"reordered", times, {0, 60}, {0, 4}},
        {"listed late first", times, {60, 0}, {0, 4}},
        {"a later start", {500, 530, 510, 520}, {500, 530}, {0, 3}},
        {"two pictures at one time", {0, 10, 10, 20}, {0, 20}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KeyPicture> keys;
        for (const int64_t t : c.keyTimes) {
            keys.push_back(KeyPicture{-1, t * 100, t});
        }
        EXPECT_EQ(Numbers(KeyPictures::ByPresentation(c.times, keys)), c.numbers);
    }
}

TEST(KeyPictures, FoundAtOrBeforeAFrame) {
    KeyPictures keys;
    keys.Assign({{0, 100, 0}, {12, 900, 120}, {24, 1700, 240}});
    keys.Learn({36, 2500, 360});
    keys.Learn({12, 5, 5});               // known already: kept as it was
    keys.Learn({48, -1, media::kNoTime}); // cannot be found again: not kept
    keys.Forget(24);
    const struct {
        int64_t n;
        int64_t number; // -1: none
    } cases[] = {{-1, -1}, {0, 0}, {11, 0}, {12, 12}, {35, 12}, {36, 36}, {60, 36}};
    for (const auto& c : cases) {
        const KeyPicture* k = keys.AtOrBefore(c.n);
        EXPECT_EQ(k ? k->number : -1, c.number) << "frame " << c.n;
    }
    EXPECT_EQ(keys.AtOrBefore(20)->pos, 900);
    // By place where both have one, else by time.
    const KeyPicture key{12, 900, 120};
    EXPECT_TRUE(KeyPictures::Matches(900, 7, key));
    EXPECT_FALSE(KeyPictures::Matches(901, 120, key));
    EXPECT_TRUE(KeyPictures::Matches(-1, 120, key));
    EXPECT_FALSE(KeyPictures::Matches(-1, 121, key));
}

} // namespace
