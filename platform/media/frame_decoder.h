// Synchronous access to the pictures of one video stream by frame number: frame N is the Nth
// picture presented. Every delivered picture is 24-bit blue-green-red: in the decoder's own
// buffer the bottom row first, rows of exactly 3 * width bytes; or in rows the caller names.
// Pictures are delivered upright, turned as the stream's display matrix asks (a portrait phone
// video stored as landscape pictures), and the size given is the upright one.
//
// How pictures are numbered (numbering.h), one rule for every container, decided once at
// opening from one list, the presentation times of every picture, decoding none:
//  - by time: frame n is the picture whose time, counted from the first picture's at the
//    stream's rate, rounds to n; a number no picture falls on shows the picture before it;
//  - by decode order, where numbering by time would hide a picture or leave vast gaps, or the
//    stream has no time stamps, they start again, or a parser made them up: frame n is the nth
//    picture presented;
//  - by place in the index: decode order, each picture numbered by its packet's place.
// The times are the index's where it lists every picture and they are presented in the order
// they are decoded, else those of a pass over the packets (pictures presented out of decode
// order, or no count in the header); a count stated without such an index is taken as it is,
// numbered by time. What an edit list presents is counted as often as it is presented, what it
// leaves out not at all. Every picture the file holds is delivered, the last included, and none
// is passed over. Where the index lists every picture, the key pictures' numbers are known from
// the start.
//
// A picture that was not decoded is never delivered: one the decoder wrote no pixel of (its
// grab fails), or one decoded from the packets the end of the file cut short (damage_marks.h),
// which is not in the file (its number shows the picture before it, as over a gap); whole
// pictures the decoder still held then are delivered, and the count ends after the last of
// them. A picture the decoder concealed inside the file, partly from an earlier one, is
// delivered as it came.
#pragma once

#include "platform/media/damage_marks.h"
#include "platform/media/input_file.h"
#include "platform/media/key_pictures.h"
#include "platform/media/numbering.h"
#include "platform/media/orientation.h"
#include "platform/media/status.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVIndexEntry;
struct AVPacket;
struct SwsContext;

namespace media {

enum class MajorType { Video, Audio, Other };

// Where the rows of a 24-bit picture lie: row y, counted from the top, starts at top + y * pitch.
// The pitch may be negative (the bottom row first in memory).
struct PictureRows {
    uint8_t* top = nullptr;
    ptrdiff_t pitch = 0;
};

class FrameDecoder {
public:
    using Sink = std::function<void(const uint8_t* picture, size_t bytes)>;
    // Told where the delivered picture's rows are.
    using RowsSink = std::function<void(const PictureRows& rows)>;

    FrameDecoder();
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // Opens the container (path in UTF-8). Nothing is decoded yet. Anything but a regular file
    // (a FIFO, a device, a folder) is refused before it is opened: reading one could block for
    // ever.
    HRESULT OpenFile(const std::string& path);
    int StreamCount() const;
    // Attached pictures (cover art) do not count as video.
    MajorType StreamType(int stream) const;
    // Opens the decoder of one video stream and decodes its first picture for the true size
    // and first time stamp; counts the frames. Fails for a stream that cannot be decoded.
    HRESULT OpenStream(int stream);

    // The size of the delivered, upright pictures.
    int Width() const { return UprightWidth(m_facts.orientation, m_facts.width, m_facts.height); }
    int Height() const { return UprightHeight(m_facts.orientation, m_facts.width, m_facts.height); }
    // The announced count, lowered to the real one once decoding found the file's end before
    // it; never below a frame once decoded. Pictures numbered by time count to the last one.
    int64_t FrameCount() const { return m_known.frameCount; }
    // True once the count was lowered so.
    bool CountCorrected() const { return m_known.countCorrected; }
    // Pictures are numbered by the order they come out of the decoder, counted from the start
    // of the stream: the stream has no time stamps, they start again somewhere, or numbers by
    // time would hide pictures or leave vast gaps.
    // Such pictures are found again from the key pictures whose numbers are known: those of the
    // container's index when its pictures come out in the order it lists them, else every one
    // met while decoding.
    bool NumbersByDecodeOrder() const { return m_numbering.ByDecodeOrder(); }
    // Frames per second as a fraction, within sane bounds (a rate outside them is replaced).
    int FpsNum() const { return m_facts.clock.fpsNum; }
    int FpsDen() const { return m_facts.clock.fpsDen; }

    // Delivers frame n through the sink. S_OK when delivered, S_FALSE when the frame does not
    // exist (n < 0, n >= count, past the real end), negative on a decoding failure.
    HRESULT DecodeFrame(int64_t n, const Sink& sink);
    // The same, but the picture is converted straight into the rows of target (rows of at least
    // 3 * width bytes, height of them), sparing a reader who keeps the picture anyway a copy.
    // Without a target (top null) it goes into the decoder's own bottom-up buffer. The target
    // is written only when a picture is delivered.
    HRESULT DecodeFrameInto(int64_t n, const PictureRows& target, const RowsSink& sink);
    // The threads each decoder opened from now on decodes with, in this process, at most 8: 0
    // as STILLO_DECODE_THREADS says, else one for pictures smaller than 1280 x 720 and as many
    // as the processors the process may use for larger ones. Every count delivers the same
    // pictures under the same numbers.
    static void SetDecodeThreads(int count);
    // How many seeks the decoder has made, for tests of the decode-on rule.
    int64_t SeekCount() const { return m_tally.seeks; }
    // How many pictures came out of the decoder, for tests of how far back a grab starts.
    int64_t PicturesDecoded() const { return m_tally.pictures; }

private:
    // What the stream is, found at opening.
    struct StreamFacts {
        int stream = -1;
        // The pictures' size as decoded; turned upright on delivery as orientation says.
        int width = 0;
        int height = 0;
        Orientation orientation;
        StreamClock clock;
        // The first picture's time stamp: frame 0's.
        int64_t firstTs = 0;
        // The first picture had no time stamp, or the stream's rate is absurd: time stamps
        // counted in its units would make nonsense of every frame number.
        bool untimed = false;
        // Every packet is marked key, though the codec's pictures build on earlier ones (text
        // drawn as a terminal draws it): decoding can start again only from the first.
        bool keysMeanNothing = false;
        // The time stamp a rewind seeks to: the stream's first packet's.
        int64_t rewindTs = 0;
        // The decoder's threads, chosen when it is first opened; 0 not yet.
        int threads = 0;
    };
    // What decoding has shown of the file since the stream was opened.
    struct Known {
        // The announced count, lowered once decoding found the file's end before it.
        int64_t frameCount = 0;
        bool countCorrected = false;
        // The highest number a picture decoded was given (or a frame delivered), but for
        // pictures cut short: frames up to it are in the file. -1 none.
        int64_t maxKnown = -1;
        // The frames delivered.
        std::vector<bool> delivered;
    };
    // Where the decoder stands: all of it starts afresh wherever decoding starts again.
    struct Standing {
        // m_held holds the last picture at or before the frame asked for: the one shown over
        // a gap in the time stamps; m_pending one decoded but not yet looked at.
        bool hasHeld = false;
        bool hasPending = false;
        // m_held was not decoded: it is never delivered, nor shown over a gap after it.
        bool heldUndecoded = false;
        // The number m_pending was given; -1 when it was not numbered yet.
        int64_t pendingNumber = -1;
        // The frame m_held was last delivered as; -1 when it holds no such picture.
        int64_t lastNumber = -1;
        // The number of the last decoded picture; -1 unknown.
        int64_t prevNumber = -1;
        // The highest number seen since; -1 none.
        int64_t maxSeen = -1;
        // Pictures out of the decoder since, in decode-order numbering.
        int64_t decoded = 0;
        // Pictures before the first key picture lack their references and are passed over.
        bool needKey = true;
        // The first key picture must be this one.
        bool checkKey = false;
        KeyPicture expectedKey;
        // The decoder was told the stream ended.
        bool flushed = false;
        // Decoding on from lastNumber needs no seek.
        bool positioned = true;
        // Decoding goes on from the stream's first packet, not from a seek: where the stream
        // ends, it really ends.
        bool fromStart = false;
        // The numbers of the pictures decoded since are those from the start of the stream.
        bool numbersTrusted = false;
        CutShortWatch cutShort;
    };
    // Counted for tests, over every file.
    struct Tally {
        int64_t seeks = 0;
        int64_t pictures = 0;
    };
    // One search for a frame: how far back it has gone and what it has found.
    struct FrameSearch {
        int64_t n = 0;
        int attempt = 0;
        bool reopened = false;
        bool gotAny = false;
        bool fromStart = false; // gone back to the start for a picture not decoded
    };
    // The next picture out of the decoder, in m_work.
    struct Next {
        enum Kind { Numbered, PassedOver, Ended, Failed } kind = Numbered;
        int64_t number = 0; // Numbered: its frame number
        int error = 0;      // Failed: the decoder's failure
    };
    // What a search does after a picture.
    enum class Step { GoOn, Deliver, Missing };

    void Close();
    // The first picture, kept pending: the true size and the first time stamp.
    HRESULT DecodeFirstPicture();
    // The numbering and the count: from the index, else a pass over the packets, else the
    // header's count or the duration; at most INT32_MAX.
    void DecideNumbering();
    // Whether the container's index lists every picture the header counts.
    bool IndexListsEveryPicture(int64_t stated) const;
    // The decoder gives pictures out in another order than their packets come.
    bool Reorders() const;
    // From the packets' presentation times; keysKnown: every packet is listed in the index, so
    // that the key pictures' numbers are known from their times.
    Numbering NumberingOfPackets(bool keysKnown);
    // From the index's times, for pictures presented in the order they are decoded; false
    // when it lists none.
    bool NumberingOfIndex(Numbering* numbering);
    // Pictures numbered by decode order that come out as the index lists them: numbered by
    // their packets' places in it, and found again from its key pictures.
    void NumberByIndex(const std::vector<const AVIndexEntry*>& entries, Numbering* numbering);
    int64_t CountFromDuration() const;
    HRESULT SizePictureBuffers();
    // A new decoder for the stream, in place of the one there is.
    HRESULT OpenDecoder();
    // 0 and a picture in out; AVERROR_EOF once the stream is exhausted; another negative value
    // when the decoder fails.
    int ReceiveNext(AVFrame* out);
    // The decoder runs one thread a picture, each picture given out a few packets late.
    bool FrameThreaded() const;
    // Sends the next packet to the decoder; false at the end of the file.
    bool FeedPacket();
    bool NumberOf(const AVFrame* frame, int64_t* number);
    // Seeks to a key picture before frame target - extraFrames.
    void SeekBefore(int64_t target, int64_t extraFrames);
    // Puts the decoder where frame n is reached soonest: where it stands, at a key picture
    // before n, or at a seek.
    void PositionFor(int64_t n);
    // Decoding goes on from the key picture: checked, as a rewind is, unless the numbers come
    // from the packets' places; a key that is not found where it was is forgotten and the
    // stream decoded from its start instead.
    void JumpToKey(KeyPicture key);
    // Reads on from where a seek landed to the key picture's packet, kept to be decoded first;
    // false when it is not met.
    bool ReadOnToKey(const KeyPicture& key);
    // After a seek: false when m_work is to be passed over, lacking its references or not the
    // key picture expected.
    bool PassesKeyCheck();
    // Back to the stream's first packet, checked: a seek that lands elsewhere is mended by
    // opening the file again, as is done at once with reopen. m_at.fromStart tells whether
    // either got there.
    void RewindToStart(bool reopen = false);
    // Frame n was not decoded: when it was cut short, or nothing follows it, the file ends
    // before it.
    void LookPastUndecoded(int64_t n);
    void ResetAfterSeek();
    // False when the picture could not be converted.
    bool Deliver(const AVFrame* frame, const PictureRows& target, const RowsSink& sink);
    // Delivers m_held as frame n.
    HRESULT DeliverHeld(int64_t n, const PictureRows& target, const RowsSink& sink);
    Next NextNumberedPicture();
    // m_work is numbered at or before the frame searched for: held, and delivered when it is
    // the frame.
    Step HoldUpTo(int64_t number, FrameSearch* search);
    // m_work is numbered past the frame searched for: the held picture is shown over the gap.
    Step PastTarget(int64_t number, FrameSearch* search);
    // The frame's picture came out undecoded after a seek where it was delivered before: the
    // decoder carried over what it learned elsewhere in a damaged stream (the tables of a JPEG
    // picture that lacks its own). True when the search goes on from the start, as decoding
    // from the opening does.
    bool RetryFromStart(FrameSearch* search);
    // The stream ended during the search: true when it goes on from farther back.
    bool RetryAtEnd(FrameSearch* search);
    // Positions the decoder farther back for the search; false when nothing is left to try.
    // known: the frame is known to be in the file.
    bool RetryEarlier(FrameSearch* search, bool known);
    // The end of the stream met while looking for frame n: frames past the last one ever seen
    // do not exist.
    void NoteEndOfStream(int64_t n);

    InputFile m_input;
    AVCodecContext* m_dec = nullptr;
    SwsContext* m_sws = nullptr;
    AVPacket* m_pkt = nullptr;
    AVFrame* m_work = nullptr;
    AVFrame* m_held = nullptr;
    AVFrame* m_pending = nullptr;
    StreamFacts m_facts;
    Numbering m_numbering;
    KeyPictures m_keys;
    Known m_known;
    Standing m_at;
    Tally m_tally;
    std::vector<uint8_t> m_picture;
    // Where the converter writes when the picture's width is not a multiple of its block, or
    // the picture is to be turned: rows padded to whole blocks, copied or turned out from there.
    std::vector<uint8_t> m_scratch;
    ptrdiff_t m_scratchPitch = 0;
};

} // namespace media
