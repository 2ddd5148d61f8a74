// The open video file: the demuxer over it, reading the packets of one stream, the packet read
// ahead, seeks, and where the stream's first packet lies (where a rewind must land).
#pragma once

#include "platform/media/key_pictures.h"
#include "platform/media/numbering.h"
#include "platform/media/status.h"

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;

namespace media {

// What a pass over a stream's packets finds: one packet is one picture once the parser has
// split them, and the time stamps show whether pictures can be numbered by them. Packets an
// edit list leaves out are not counted.
struct PacketSurvey {
    int64_t packets = 0;
    bool anyTimestamp = false;
    bool timestampsRestart = false; // decode times go backwards somewhere (files joined)
    // Some packet is presented after it is decoded: the times are the container's, not made
    // up by a parser in decode order.
    bool presentedLater = false;
    int64_t keyPackets = 0;     // packets marked key
    std::vector<int64_t> times; // the presentation times the packets carry
    // The key pictures' packets with a presentation time; number: the place of the time in
    // times.
    std::vector<KeyPicture> keys;
};

// A pass of its own over one stream of the file at path, reading packets and decoding none:
// for containers whose header has no frame count (program streams, elementary streams), and
// for those whose index lists decode times only, where pictures are presented in another order.
PacketSurvey SurveyPackets(const std::string& path, int stream);

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens the file (path in UTF-8) and reads its streams' descriptions. Anything but a
    // regular file (a FIFO, a device, a folder) is refused before it is opened: reading one
    // could block for ever.
    HRESULT Open(const std::string& path);
    void Close();
    // The same file opened anew, reading the chosen stream; false (and closed) when it cannot
    // be, or its stream is no longer of the codec it had when it was chosen.
    bool Reopen();
    AVFormatContext* Format() const { return m_fmt; }
    const std::string& Path() const { return m_path; }
    // From now on the demuxer reads the packets of this stream only.
    void ChooseStream(int stream);

    // The next packet of any stream, the one read ahead first; negative at the end.
    int Read(AVPacket* pkt);
    // Reads the chosen stream's next packet ahead, to be read first; null at the end.
    const AVPacket* ReadAheadOwn();
    // Reads the next packet of any stream ahead; false at the end of the file.
    bool ReadAhead();
    void DropReadAhead();

    bool ByteSeekable() const;
    // Seeks to the key packet at or before ts in the chosen stream.
    bool SeekTime(int64_t ts);
    // Seeks to the byte position pos.
    bool SeekBytes(int64_t pos);
    // Seeks to the start of the stream: by bytes first when asked and possible, else to ts.
    bool SeekStart(bool byBytes, int64_t ts);
    // Reads the chosen stream's next packet ahead: true when it is the stream's first.
    bool AtFirstPacket();
    // The first time stamp a packet of the chosen stream carried (decode time, else
    // presentation time); kNoTime none yet.
    int64_t FirstTime() const { return m_first.time; }

private:
    // Where the stream's first packet lies, as it was read first.
    struct FirstPacket {
        bool seen = false;
        int64_t pos = -1;
        int64_t ts = 0;
        int64_t time = kNoTime;
    };

    void Note(const AVPacket* pkt);

    AVFormatContext* m_fmt = nullptr;
    std::string m_path;
    int m_stream = -1;
    // The chosen stream's codec as the file states it. Not the decoder's: an MPEG-1 decoder
    // renames itself MPEG-2 on meeting an MPEG-2 header in a damaged stream, though the file
    // opened anew still states MPEG-1.
    int m_codecId = 0;
    AVPacket* m_ahead = nullptr;
    bool m_hasAhead = false;
    FirstPacket m_first;
};

} // namespace media
