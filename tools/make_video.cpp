// make-video: writes a test video, a pan over a procedural texture with a frame-number barcode.
// Run bare or with --help for its options.
#include "tools/video_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One of the options of a number (or two) for phone-style and damaged files: true when argv[*i] is
// one, its value taken; *bad when the value cannot be read.
bool TimingOption(int argc, char** argv, int* i, videotool::VideoSpec* spec, bool* bad) {
    // Reads argv[*i] before the check below, so any option at the end of the line is still read.
    // When it has no value it is not taken here; main then finds no branch for it either and stops
    // with the usage text.
    const std::string arg = argv[*i];
    if (*i + 1 >= argc) {
        return false;
    }
    const char* value = argv[*i + 1];
    // Maps each option whose value is a single whole number to the field it fills. nullptr leaves
    // the options with other value forms to the branches below.
    int* number = arg == "--half-rate-from" ? &spec->halfRateFrom
                  : arg == "--start-at"     ? &spec->startAt
                  : arg == "--time-base"    ? &spec->timeBase
                  : arg == "--restart-at"   ? &spec->restartAt
                  : arg == "--blank"        ? &spec->blankPicture
                  : arg == "--rotate"       ? &spec->rotation
                  : arg == "--cut"          ? &spec->cutPercent
                                            : nullptr;
    // bad is set only when sscanf cannot read the number. The range of a value read, such as --cut
    // 150, is checked later by WriteVideo's refusals.
    if (number) {
        *bad = std::sscanf(value, "%d", number) != 1;
    } else if (arg == "--drop") {
        *bad = std::sscanf(value, "%d,%d", &spec->firstDropped, &spec->droppedCount) != 2;
    } else if (arg == "--jitter") {
        *bad = std::sscanf(value, "%d,%u", &spec->jitterPercent, &spec->jitterSeed) < 1;
    } else if (arg == "--edit") {
        // Each --edit adds one stretch, so giving the option again builds the edit list in
        // command-line order.
        videotool::Stretch stretch;
        *bad = std::sscanf(value, "%d,%d", &stretch.first, &stretch.count) != 2;
        // Pushed even when unread. A bad value makes main stop with the usage text, so that
        // stretch is never written.
        spec->edits.push_back(stretch);
    } else if (arg == "--container") {
        // An unknown name is marked bad and also leaves MpegTs set. main then stops before the
        // spec is used.
        const std::string name = value;
        *bad = name != "mp4" && name != "mov" && name != "ts";
        spec->container = name == "mp4"   ? videotool::Container::Mp4
                          : name == "mov" ? videotool::Container::Mov
                                          : videotool::Container::MpegTs;
    } else {
        // Not one of the options handled here, so i is left alone for main's own options.
        return false;
    }
    // Steps past the consumed value; main's loop increment then moves to the next option.
    ++*i;
    return true;
}

// Every option with its meaning and default; the defaults are read from the writer's own.
void PrintHelp(std::FILE* out) {
    // A default-built spec supplies the shown defaults, so the help stays in step with VideoSpec's
    // initial values.
    const videotool::VideoSpec d;
    // The trailing arguments fill the placeholders in order: barcode rows, codec name, width,
    // height, frames, dx, dy, fps and jitter seed. Adding a placeholder means adding its argument
    // at the matching place.
    std::fprintf(out,
                 "usage: make-video [OPTION]... OUTPUT\n"
                 "Writes OUTPUT, a test video: a procedural texture panned by a fixed motion a\n"
                 "frame, with the frame number as a barcode in its top %d rows.\n"
                 "\n"
                 "  --codec NAME     the picture coding and container (default %s):\n"
                 "                     raw     AVI, uncompressed 24-bit\n"
                 "                     mjpeg   AVI, Motion JPEG\n"
                 "                     mpeg4   AVI, MPEG-4, I and P pictures\n"
                 "                     mpeg4b  AVI, MPEG-4, two B pictures between references\n"
                 "                     mpeg1   MPEG-1 program stream, GOP 12, two B pictures\n"
                 "                     mpeg2   MPEG-2 program stream, GOP 12, two B pictures,\n"
                 "                             interlaced coding\n"
                 "                     h264    raw H.264 stream: no container, no time stamps;\n"
                 "                             two B pictures\n"
                 "                     hevc    raw HEVC stream, as h264; four B pictures\n"
                 "                     gif     GIF animation, 256 colours\n"
                 "                     jpeg    one JPEG picture (needs --frames 1)\n"
                 "  --size WxH       picture width and height in pixels (default %dx%d)\n"
                 "  --frames N       number of frames (default %d)\n"
                 "  --motion DX,DY   texture motion a frame in pixels, DX to the left and DY\n"
                 "                   upwards (default %d,%d)\n"
                 "  --fps N[/D]      frame rate, whole or a fraction such as 30000/1001\n"
                 "                   (default %d)\n"
                 "  --audio-first    an audio stream before the video stream (AVI only; default\n"
                 "                   off)\n"
                 "  --audio-only     an audio stream and no video stream (AVI only; default off)\n"
                 "  --rotate DEG     mark the video to be shown turned clockwise by 90, 180 or\n"
                 "                   270 degrees, as phones mark portrait recordings; the\n"
                 "                   pictures are stored turned back (MP4, MOV for raw;\n"
                 "                   default 0)\n"
                 "Phone-style and damaged files (each off by default):\n"
                 "  --container mp4|mov|ts  an MP4 or QuickTime MOV file (its sample table lists\n"
                 "                   every picture) or an MPEG transport stream, in place of the\n"
                 "                   codec's own container\n"
                 "  --drop FIRST,COUNT  pictures FIRST to FIRST + COUNT - 1 left out, their time\n"
                 "                   kept: a phone dropping pictures\n"
                 "  --half-rate-from N  pictures from N on two frame times apart\n"
                 "  --start-at N     the first picture stamped N frame times after 0\n"
                 "  --time-base D    (mp4, mov) time counted in units of 1/D s (600 as\n"
                 "                   QuickTime, 90000 as phones write)\n"
                 "  --jitter PCT[,SEED]  each picture stamped up to PCT hundredths of a frame\n"
                 "                   time early or late (0 to 40), the same SEED the same times\n"
                 "                   (default seed %u): a phone's capture times\n"
                 "  --restart-at N   time stamps start again at 0 from picture N on (ts, mpeg1,\n"
                 "                   mpeg2)\n"
                 "  --edit FIRST,COUNT  (mp4, mov; may be given again) an edit list: a player\n"
                 "                   presents COUNT pictures from FIRST, then the next stretch\n"
                 "                   (pictures counted in the file, in the order they show)\n"
                 "  --index-first    (mp4, mov) the index before the pictures, as for streaming\n"
                 "  --cut PCT        the file cut short to PCT percent of its bytes (1 to 99)\n"
                 "  --blank N        picture N's packet without its scan (mjpeg): a picture that\n"
                 "                   decodes to nothing\n"
                 "  --help           this text\n",
                 videotool::kBarcodeRows, videotool::CodecName(d.codec), d.width, d.height,
                 d.frames, d.dx, d.dy, d.fps, d.jitterSeed);
}

// A command line that cannot be followed: the help, on the error stream.
int Usage() {
    PrintHelp(stderr);
    // Exit status 2 marks a command line that cannot be followed. It is kept apart from 1, a
    // failed write, and 0, success.
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    videotool::VideoSpec spec;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Taken before TimingOption can advance i. A timing option that is taken ends with
        // continue, so this value is only used for the options below.
        const bool hasValue = i + 1 < argc;
        // Help is seen only when the loop reaches it. A bad option earlier on the line has already
        // returned the usage text.
        if (arg == "--help" || arg == "-h") {
            PrintHelp(stdout);
            return 0;
        }
        bool bad = false;
        // Timing options are tried first. true means the option and its value were consumed, even
        // when the value could not be read.
        if (TimingOption(argc, argv, &i, &spec, &bad)) {
            if (bad) {
                return Usage();
            }
            continue;
        }
        // Options that need a value but come last on the line fail the hasValue test. They fall to
        // the final else because they start with '-'.
        if (arg == "--codec" && hasValue) {
            if (!videotool::ParseCodec(argv[++i], &spec.codec)) {
                return Usage();
            }
        } else if (arg == "--size" && hasValue) {
            // Expects the form "640x480"; anything that does not yield both numbers stops the run.
            if (std::sscanf(argv[++i], "%dx%d", &spec.width, &spec.height) != 2) {
                return Usage();
            }
        } else if (arg == "--frames" && hasValue) {
            // atoi gives 0 for text that is not a number. WriteVideo then refuses the spec because
            // the length must be positive.
            spec.frames = std::atoi(argv[++i]);
        } else if (arg == "--motion" && hasValue) {
            if (std::sscanf(argv[++i], "%d,%d", &spec.dx, &spec.dy) != 2) {
                return Usage();
            }
        } else if (arg == "--fps" && hasValue) {
            // A whole rate, or a fraction such as 30000/1001.
            const char* rate = argv[++i];
            // atoi stops at the '/', so "30000/1001" gives fps 30000 and fpsDen 1001, while "25"
            // gives 25 over 1.
            spec.fps = std::atoi(rate);
            const char* slash = std::strchr(rate, '/');
            spec.fpsDen = slash ? std::atoi(slash + 1) : 1;
        } else if (arg == "--audio-first") {
            spec.audioFirst = true;
        } else if (arg == "--audio-only") {
            spec.audioOnly = true;
        } else if (arg == "--index-first") {
            spec.indexFirst = true;
        } else if (!arg.empty() && arg[0] != '-' && output.empty()) {
            output = arg;
        } else {
            return Usage();
        }
    }
    // With no output named, nothing is written.
    if (output.empty()) {
        return Usage();
    }
    std::string error;
    // WriteVideo checks the spec itself and sets error to the reason for a refusal or a failure.
    // The reason is printed here with the program's name, and the exit status is 1.
    if (!videotool::WriteVideo(output, spec, &error)) {
        std::fprintf(stderr, "make-video: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
