/*
 * Wraps FFmpeg's demuxer for one video file. SurveyPackets makes a pass of its own over one
 * stream's packets, decoding none, and closes the file when done. InputFile keeps an open format
 * context, the chosen stream and its codec, one packet held ahead, and what it learned of the
 * chosen stream's first packet. Read hands out the held packet before asking the demuxer, and
 * notes each chosen-stream packet so that AtFirstPacket can later tell whether a seek landed at
 * the stream's start. ChooseStream needs Open to have succeeded, and Reopen and the seeks go by
 * the stream it chose.
 */
#include "platform/media/input_file.h"

#include "platform/media/numbering.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <sys/stat.h>

namespace media {

namespace {

// The name FFmpeg opens: always through its file protocol, so a name such as "pipe:0" or
// "concat:a|b" stays a file name.
std::string FileUrl(const std::string& path) {
    return "file:" + path;
}

// stat follows symbolic links, so a link to a regular file passes.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens the file and reads its streams' descriptions; null when either fails.
AVFormatContext* OpenFormat(const std::string& path, int* error) {
    AVFormatContext* fmt = nullptr;
    if (!IsRegularFile(path)) {
        *error = AVERROR(EINVAL);
        return nullptr;
    }
    *error = avformat_open_input(&fmt, FileUrl(path).c_str(), nullptr, nullptr);
    if (*error < 0) {
        return nullptr;
    }
    *error = avformat_find_stream_info(fmt, nullptr);
    if (*error < 0) {
        // avformat_close_input also nulls fmt, so null is returned with the negative error kept.
        avformat_close_input(&fmt);
    }
    return fmt;
}

// The demuxer reads the packets of this stream only.
void KeepOnlyStream(AVFormatContext* fmt, int stream) {
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        // A stream index that matches none, such as -1, leaves every stream discarded.
        fmt->streams[i]->discard =
            static_cast<int>(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

int64_t DecodeTimeOf(const AVPacket* pkt) {
    // kNoTime when the packet carries neither time.
    return pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
}

} // namespace

PacketSurvey SurveyPackets(const std::string& path, int stream) {
    PacketSurvey survey;
    int error = 0;
    AVFormatContext* fmt = OpenFormat(path, &error);
    if (!fmt) {
        return survey;
    }
    // A negative stream passes this test but matches no packet, so its survey stays empty.
    if (stream < static_cast<int>(fmt->nb_streams)) {
        KeepOnlyStream(fmt, stream);
        int64_t lastDts = AV_NOPTS_VALUE;
        AVPacket* pkt = av_packet_alloc();
        while (pkt && av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream && !(pkt->flags & AV_PKT_FLAG_DISCARD)) {
                ++survey.packets;
                if (pkt->pts != AV_NOPTS_VALUE || pkt->dts != AV_NOPTS_VALUE) {
                    survey.anyTimestamp = true;
                }
                survey.keyPackets += (pkt->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
                if (pkt->pts != AV_NOPTS_VALUE && (pkt->flags & AV_PKT_FLAG_KEY) &&
                    survey.keys.size() < KeyPictures::kMaxKeys) {
                    // The number is the place this packet's time will take in times, in read
                    // order: the third timed packet gets 2. KeyPictures::ByPresentation later
                    // renumbers it by presentation order.
                    survey.keys.push_back(
                        KeyPicture{static_cast<int64_t>(survey.times.size()), pkt->pos, pkt->pts});
                }
                if (pkt->pts != AV_NOPTS_VALUE) {
                    survey.times.push_back(pkt->pts);
                    survey.presentedLater |= pkt->dts != AV_NOPTS_VALUE && pkt->pts > pkt->dts;
                }
                if (pkt->dts != AV_NOPTS_VALUE) {
                    // Only consecutive known decode times are compared; packets without one leave
                    // lastDts as it was.
                    if (lastDts != AV_NOPTS_VALUE && pkt->dts < lastDts) {
                        survey.timestampsRestart = true;
                    }
                    lastDts = pkt->dts;
                }
            }
            // The one packet is reused for every read, so each must be released.
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    }
    avformat_close_input(&fmt);
    return survey;
}

InputFile::~InputFile() {
    Close();
    av_packet_free(&m_ahead);
}

HRESULT InputFile::Open(const std::string& path) {
    Close();
    m_path = path;
    // The read-ahead packet is made once and outlives Close; only the destructor frees it.
    if (!m_ahead && !(m_ahead = av_packet_alloc())) {
        return E_OUTOFMEMORY;
    }
    int error = 0;
    m_fmt = OpenFormat(path, &error);
    // On failure the FFmpeg error, a negative number, is returned as the HRESULT.
    return m_fmt ? S_OK : error;
}

void InputFile::Close() {
    // The held packet belongs to the old file and must not be read from the new one.
    DropReadAhead();
    avformat_close_input(&m_fmt);
    m_stream = -1;
    m_codecId = 0;
    m_first = FirstPacket{};
}

bool InputFile::Reopen() {
    // m_stream, m_codecId and m_first are kept, so AtFirstPacket still compares against the first
    // packet read before reopening.
    DropReadAhead();
    avformat_close_input(&m_fmt);
    int error = 0;
    m_fmt = OpenFormat(m_path, &error);
    if (!m_fmt) {
        return false;
    }
    if (m_stream >= static_cast<int>(m_fmt->nb_streams) ||
        m_fmt->streams[m_stream]->codecpar->codec_id != m_codecId) {
        avformat_close_input(&m_fmt);
        return false;
    }
    KeepOnlyStream(m_fmt, m_stream);
    return true;
}

void InputFile::ChooseStream(int stream) {
    m_stream = stream;
    // The next chosen-stream packet noted becomes the first.
    m_first = FirstPacket{};
    m_codecId = m_fmt->streams[stream]->codecpar->codec_id;
    KeepOnlyStream(m_fmt, stream);
}

int InputFile::Read(AVPacket* pkt) {
    int ret = AVERROR_EOF;
    if (m_hasAhead) {
        // Moving leaves m_ahead blank and ready for the next read ahead.
        av_packet_move_ref(pkt, m_ahead);
        m_hasAhead = false;
        ret = 0;
    } else if (m_fmt) {
        ret = av_read_frame(m_fmt, pkt);
    }
    // Packets are noted when handed out here, not when read ahead.
    if (ret >= 0 && pkt->stream_index == m_stream) {
        Note(pkt);
    }
    return ret;
}

void InputFile::Note(const AVPacket* pkt) {
    const int64_t ts = DecodeTimeOf(pkt);
    // pos and ts are taken from the very first packet even when it has no time; time waits for the
    // first known one. A first packet without times followed by one with decode time 3600 gives ts
    // kNoTime and time 3600.
    if (!m_first.seen) {
        m_first.seen = true;
        m_first.pos = pkt->pos;
        m_first.ts = ts;
    }
    if (m_first.time == AV_NOPTS_VALUE) {
        m_first.time = ts;
    }
}

const AVPacket* InputFile::ReadAheadOwn() {
    DropReadAhead();
    for (;;) {
        // Other streams' packets are released and skipped until one of the chosen stream arrives.
        if (!m_fmt || av_read_frame(m_fmt, m_ahead) < 0) {
            return nullptr;
        }
        if (m_ahead->stream_index == m_stream) {
            m_hasAhead = true;
            return m_ahead;
        }
        av_packet_unref(m_ahead);
    }
}

bool InputFile::ReadAhead() {
    DropReadAhead();
    m_hasAhead = m_fmt && av_read_frame(m_fmt, m_ahead) >= 0;
    return m_hasAhead;
}

void InputFile::DropReadAhead() {
    if (m_hasAhead) {
        av_packet_unref(m_ahead);
        m_hasAhead = false;
    }
}

bool InputFile::ByteSeekable() const {
    return m_fmt && !(m_fmt->iformat->flags & AVFMT_NO_BYTE_SEEK);
}

bool InputFile::SeekTime(int64_t ts) {
    // ts is in the chosen stream's time base; with the backward flag the demuxer goes to a key
    // packet at or before it.
    return m_fmt && av_seek_frame(m_fmt, m_stream, ts, AVSEEK_FLAG_BACKWARD) >= 0;
}

bool InputFile::SeekBytes(int64_t pos) {
    // Stream -1 with the byte flag makes pos a byte offset in the file.
    return ByteSeekable() && av_seek_frame(m_fmt, -1, pos, AVSEEK_FLAG_BYTE) >= 0;
}

bool InputFile::SeekStart(bool byBytes, int64_t ts) {
    // A byte seek would break AVI, so go by time stamps to the very first packet unless asked.
    return m_fmt && ((byBytes && SeekBytes(0)) || SeekTime(ts) ||
                     avformat_seek_file(m_fmt, m_stream, INT64_MIN, ts, ts, 0) >= 0);
}

bool InputFile::AtFirstPacket() {
    // The packet stays held, so the next Read returns it.
    const AVPacket* pkt = ReadAheadOwn();
    if (!pkt) {
        return false;
    }
    // The same rule as KeyPictures::Matches: by position where both are known, else by time; with
    // neither position nor first time known, the answer is false.
    if (m_first.pos >= 0 && pkt->pos >= 0) {
        return pkt->pos == m_first.pos;
    }
    return m_first.ts != AV_NOPTS_VALUE && DecodeTimeOf(pkt) == m_first.ts;
}

} // namespace media
