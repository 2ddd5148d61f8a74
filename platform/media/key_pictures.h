// The key pictures of a stream numbered by decode order, by rising number: where decoding can
// start again to reach a frame without going back to the start of the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

// A key picture: its frame number, and where the demuxer finds its packet (the position in the
// file, -1 unknown; the time stamp).
struct KeyPicture {
    int64_t number = 0;
    int64_t pos = -1;
    int64_t ts = 0;
};

class KeyPictures {
public:
    // At most this many are kept: beyond it a hostile file would fill the memory.
    static constexpr size_t kMaxKeys = size_t{1} << 18;

    // Key pictures numbered by the place of their presentation time (ts) among all the
    // pictures' times: the nth picture presented is the one with the nth time. Each key's number
    // is given as the place of its time in times. None where two pictures share a time.
    static std::vector<KeyPicture> ByPresentation(std::vector<int64_t> times,
                                                  std::vector<KeyPicture> keys);
    // In place of those known, the key pictures the container's index lists (rising numbers).
    void Assign(std::vector<KeyPicture> keys);
    // A key picture met while decoding; one without a position or a time stamp cannot be found
    // again and is not kept.
    void Learn(const KeyPicture& key);
    // A key picture that was not found where it was said to be.
    void Forget(int64_t number);
    // The last key picture numbered at or before n; null none.
    const KeyPicture* AtOrBefore(int64_t n) const;
    // Whether a packet, or the picture decoded from it, found at pos with time stamp ts is the
    // key picture's: by position where both are known, else by time stamp.
    static bool Matches(int64_t pos, int64_t ts, const KeyPicture& key);

private:
    std::vector<KeyPicture> m_keys;
};

} // namespace media
