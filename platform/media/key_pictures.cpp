/*
 * Holds a stream's key pictures sorted by rising number and at most kMaxKeys of them, so that
 * AtOrBefore can find by binary search where decoding restarts for a frame. Assign replaces them
 * all, Learn inserts one in order, and Forget removes those of a number. ByPresentation turns a
 * survey's keys, numbered in read order, into presentation numbers.
 */
#include "platform/media/key_pictures.h"

#include "platform/media/numbering.h"

#include <algorithm>

namespace media {

std::vector<KeyPicture> KeyPictures::ByPresentation(std::vector<int64_t> times,
                                                    std::vector<KeyPicture> keys) {
    std::sort(times.begin(), times.end());
    // Equal times would make two keys' places ambiguous, so none are returned.
    if (std::adjacent_find(times.begin(), times.end()) != times.end()) {
        return {};
    }
    for (KeyPicture& k : keys) {
        // Times {0, 40, 20} sort to {0, 20, 40}; a key at 40 gets number 2.
        k.number = std::lower_bound(times.begin(), times.end(), k.ts) - times.begin();
    }
    // Times are distinct here, so numbers are too, and the unstable sort leaves no ties.
    std::sort(keys.begin(), keys.end(),
              [](const KeyPicture& a, const KeyPicture& b) { return a.number < b.number; });
    return keys;
}

void KeyPictures::Assign(std::vector<KeyPicture> keys) {
    if (keys.size() > kMaxKeys) {
        // Given rising numbers, the lowest are kept.
        keys.resize(kMaxKeys);
    }
    m_keys = std::move(keys);
}

void KeyPictures::Learn(const KeyPicture& key) {
    if ((key.pos < 0 && key.ts == kNoTime) || m_keys.size() >= kMaxKeys) {
        return;
    }
    const auto at = std::lower_bound(m_keys.begin(), m_keys.end(), key.number,
                                     [](const KeyPicture& k, int64_t v) { return k.number < v; });
    // A number already known keeps its first entry; the list stays in rising order.
    if (at == m_keys.end() || at->number != key.number) {
        m_keys.insert(at, key);
    }
}

void KeyPictures::Forget(int64_t number) {
    m_keys.erase(std::remove_if(m_keys.begin(), m_keys.end(),
                                [&](const KeyPicture& k) { return k.number == number; }),
                 m_keys.end());
}

const KeyPicture* KeyPictures::AtOrBefore(int64_t n) const {
    const auto after =
        std::upper_bound(m_keys.begin(), m_keys.end(), n,
                         [](int64_t v, const KeyPicture& k) { return v < k.number; });
    // Numbers {0, 50, 100}: n = 75 yields 50, n = -1 yields null.
    return after == m_keys.begin() ? nullptr : &*(after - 1);
}

bool KeyPictures::Matches(int64_t pos, int64_t ts, const KeyPicture& key) {
    return pos >= 0 && key.pos >= 0 ? pos == key.pos : ts == key.ts;
}

} // namespace media
