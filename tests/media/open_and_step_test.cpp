// Opening files good and bad, stepping through a file, and grabs from several threads.
#include "video_fixture.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

using namespace media_test;
using videotool::Codec;

namespace {

constexpr uint8_t kUntouched = 0xAB;

// Writes through a temporary stream, so the file is flushed and closed when the statement ends,
// before anything opens it.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads in binary mode, so the zero bytes patched in later go through unchanged.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An AVI whose header claims a picture of 0 x 0.
std::string ZeroSizeVideo() {
    const std::string good = WriteTestVideo("zero-src.avi", Spec(Codec::Raw, 32, 32, 3));
    std::string bytes = ReadBytes(good);
    // The first strf chunk is the video stream's format: 4 bytes of tag, 4 of size and 4 of header
    // size put the width at offset 12, and 8 bytes clear the width and the height.
    const size_t strf = bytes.find("strf");
    EXPECT_NE(strf, std::string::npos);
    // strf: tag, size, then the bitmap header: its size, width, height.
    std::memset(&bytes[strf + 12], 0, 8);
    // The main header is cleared too, so no header gives a size: 8 bytes of tag and size plus
    // eight 4-byte fields, 32 bytes, land on the 9th field.
    const size_t avih = bytes.find("avih");
    // avih: tag, size, then ten 32-bit fields; width and height are the 9th and 10th.
    std::memset(&bytes[avih + 8 + 32], 0, 8);
    const std::string path = (TempDir() / "zero.avi").string();
    WriteBytes(path, bytes);
    return path;
}

// The grabber gets the test's own preview and frame buffers, so every test can check afterwards
// whether a failed open wrote to them.
class BadFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Both buffers start filled with kUntouched; any write shows as a count below the buffer's
        // size.
        frame.assign(framebuffer::kLentBytes, kUntouched);
        preview.assign(framebuffer::kLentBytes, kUntouched);
        grabber = std::make_unique<CVideoGrabber>(preview.data(), frame.data(), 4);
        // A good file of 10 MJPEG frames, 96 wide, that is opened before each bad file and
        // reopened at the end.
        good = WriteTestVideo("good.avi", Spec(Codec::Mjpeg, 96, 64, 10));
    }
    // The file fails with the step's line and writes nothing; the file open before stays open
    // and delivers its frames, and a source that had none has none and delivers nothing.
    void ExpectCleanFailure(const std::string& path, const std::string& line) {
        int w = 0, h = 0;
        // Opening the good file first gives the grabber a file that the failed open must leave in
        // place.
        ASSERT_GT(OpenCapturing(*grabber, good, &w, &h).result, 0);
        std::fill(frame.begin(), frame.end(), kUntouched);
        std::fill(preview.begin(), preview.end(), kUntouched);
        // -7 marks the sizes, so a write by the failed open would show.
        w = h = -7;
        const OpenResult r = OpenCapturing(*grabber, path, &w, &h);
        EXPECT_LE(r.result, 0) << path;
        // rfind from position 0 is a starts-with test: the file name line is printed first, even
        // when the open fails.
        EXPECT_EQ(r.printed.rfind("Grabbing samples from " + path + ".\r\n", 0), 0u) << r.printed;
        EXPECT_NE(r.printed.find(line), std::string::npos) << r.printed;
        EXPECT_TRUE(grabber->HasFile());
        EXPECT_EQ(w, -7) << "the sizes are not touched";
        EXPECT_EQ(std::count(frame.begin(), frame.end(), kUntouched), std::ssize(frame));
        EXPECT_EQ(std::count(preview.begin(), preview.end(), kUntouched), std::ssize(preview));
        // From frame 5 the step shows barcode 6, proving the good file still decodes into the same
        // buffer.
        grabber->m_nCurrentFrame = 5;
        EXPECT_EQ(grabber->StepFrame(), 1);
        EXPECT_EQ(BarcodeOf(frame.data(), 96, videotool::kBarcodeRows), 6);

        // A new grabber on the same buffers, which never had a file, checks the case with nothing
        // to fall back on.
        CVideoGrabber fresh(preview.data(), frame.data(), 4);
        EXPECT_LE(OpenCapturing(fresh, path, &w, &h).result, 0);
        EXPECT_FALSE(fresh.HasFile());
        std::fill(frame.begin(), frame.end(), kUntouched);
        EXPECT_EQ(fresh.GrabFrame(3, 1.0f, 1, 1), 0);
        fresh.m_nCurrentFrame = 2;
        EXPECT_EQ(fresh.StepFrame(), 0);
        EXPECT_FALSE(fresh.NextStepDelivers());
        EXPECT_EQ(std::count(frame.begin(), frame.end(), kUntouched), std::ssize(frame));
        // The failed open leaves the new grabber usable: it still opens the good file with all 10
        // frames.
        EXPECT_EQ(OpenCapturing(fresh, good, &w, &h).result, 10);
    }
    std::vector<uint8_t> frame, preview;
    std::unique_ptr<CVideoGrabber> grabber;
    std::string good;
};

TEST_F(BadFiles, MissingFile) {
    ExpectCleanFailure((TempDir() / "no-such-file.avi").string(), "Couldn't load the file!  hr=0x");
}

TEST_F(BadFiles, GarbageFile) {
    const std::string path = (TempDir() / "garbage.avi").string();
    std::string junk(50000, '\0');
    for (size_t i = 0; i < junk.size(); ++i) {
        // Bytes are computed from the index, so the garbage is the same on every run.
        junk[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    WriteBytes(path, junk);
    ExpectCleanFailure(path, "Couldn't load the file!  hr=0x");
}

TEST_F(BadFiles, TruncatedFile) {
    const std::string full = WriteTestVideo("tofit.avi", Spec(Codec::Mpeg4, 96, 64, 20));
    const std::string path = (TempDir() / "truncated.avi").string();
    // Only the first 300 bytes of a valid MPEG-4 file are kept, so only the hr=0x part of the
    // message is checked.
    WriteBytes(path, ReadBytes(full).substr(0, 300));
    ExpectCleanFailure(path, "hr=0x");
}

TEST_F(BadFiles, AudioOnly) {
    videotool::VideoSpec spec = Spec(Codec::Mjpeg, 96, 64, 10);
    spec.audioOnly = true;
    const std::string path = WriteTestVideo("audio-only.avi", spec);
    ExpectCleanFailure(path, "Couldn't find a video stream\r\n");
    int w = 0, h = 0;
    // Opening the audio-only file gives exactly 0, not a negative result.
    EXPECT_EQ(OpenCapturing(*grabber, path, &w, &h).result, 0);
}

TEST_F(BadFiles, ZeroSizeVideo) {
    ExpectCleanFailure(ZeroSizeVideo(), "Failed in EnterBitmapGrabMode!  hr=0x");
}

// Counted by time rather than in frames, a file shorter than a frame time has no frame: the
// file before stays, in the counting it was opened with.
TEST_F(BadFiles, FileShorterThanAFrameTimeKeepsTheFileBefore) {
    // A single frame at 30 per second is the file that is shorter than a frame time.
    videotool::VideoSpec spec = Spec(Codec::Mjpeg, 96, 64, 1);
    spec.fps = 30;
    const std::string path = WriteTestVideo("one-thirtieth.avi", spec);
    int w = 0, h = 0;
    ASSERT_EQ(OpenQuietly(*grabber, good, &w, &h), 10);
    testing::internal::CaptureStdout();
    // Open is called directly, with its output captured and dropped, and it must return 0.
    EXPECT_EQ(grabber->Open(path.c_str(), &w, &h, 0, 0), 0);
    testing::internal::GetCapturedStdout();
    grabber->m_nCurrentFrame = 5;
    // From frame 5 the step still shows 6: the ten-frame good file is still the one in use.
    EXPECT_EQ(grabber->StepFrame(), 1);
    EXPECT_EQ(BarcodeOf(frame.data(), 96, videotool::kBarcodeRows), 6);
}

TEST(Open, PrintsTheFileNameAndReopensWithTheNewSize) {
    CVideoGrabber grabber(nullptr, nullptr, 4);
    const std::string a = WriteTestVideo("first.avi", Spec(Codec::Mjpeg, 96, 64, 12));
    // The second file has a different size and 30 frames, so frame 17 can come only from it.
    const std::string b = WriteTestVideo("second.mpg", Spec(Codec::Mpeg2, 160, 112, 30));
    int w = 0, h = 0;
    const OpenResult r = OpenCapturing(grabber, a, &w, &h);
    EXPECT_EQ(r.printed, "Grabbing samples from " + a + ".\r\n");
    EXPECT_EQ(r.result, 12);
    EXPECT_EQ(OpenCapturing(grabber, b, &w, &h).result, 30);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 112);
    grabber.GrabFrame(17, 1.0f, 0, 1);
    // The barcode is read at the new width of 160, so a buffer left at the old size would not
    // decode as 17.
    EXPECT_EQ(BarcodeOf(grabber.FrameBuffer(), 160, videotool::kBarcodeRows), 17);
}

TEST(Open, LongPathsWork) {
    std::filesystem::path dir = TempDir();
    for (int i = 0; i < 4; ++i) {
        // Four names of 90 characters add 360 characters and more, before the temporary folder and
        // the file name are counted.
        dir /= std::string(90, static_cast<char>('a' + i));
    }
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "long.avi").string();
    ASSERT_GT(path.size(), 360u);
    std::string error;
    ASSERT_TRUE(videotool::WriteVideo(path, Spec(Codec::Mjpeg, 96, 64, 4), &error)) << error;
    CVideoGrabber grabber(nullptr, nullptr, 4);
    int w = 0, h = 0;
    EXPECT_EQ(OpenCapturing(grabber, path, &w, &h).result, 4);
}

TEST(Open, TheProbeVideoIsBuiltBesideTheProgram) {
    // The tests run in the build's bin folder.
    CVideoGrabber grabber(nullptr, nullptr, 4);
    int w = 0, h = 0;
    // The relative name resolves against the working directory; the probe has 5 frames of 160 by
    // 120.
    EXPECT_EQ(OpenCapturing(grabber, "vantor.AVI", &w, &h).result, 5);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
}

TEST(StepFrame, ClampsAtBothEndsAndStopsPlaying) {
    CVideoGrabber grabber(nullptr, nullptr, 4);
    const std::string path = WriteTestVideo("step.avi", Spec(Codec::Mpeg4BFrames, 96, 64, 20));
    int w = 0, h = 0;
    ASSERT_EQ(OpenCapturing(grabber, path, &w, &h).result, 20);
    // The source keeps the count it opened: nothing else sets it.
    ASSERT_EQ(grabber.FrameCount(), 20);
    auto shown = [&] { return BarcodeOf(grabber.FrameBuffer(), w, videotool::kBarcodeRows); };

    // From the last frame a forward step stays at 19, clears m_bPlaying and still shows 19.
    grabber.m_bPlaying = 1;
    grabber.m_nCurrentFrame = 19;
    grabber.m_nStep = 1;
    grabber.StepFrame();
    EXPECT_EQ(grabber.m_nCurrentFrame.load(), 19);
    EXPECT_EQ(grabber.m_bPlaying.load(), 0);
    EXPECT_EQ(shown(), 19);

    // Stepping back from frame 0 stays at 0 and also stops playing.
    grabber.m_bPlaying = 1;
    grabber.m_nCurrentFrame = 0;
    grabber.m_nStep = -1;
    grabber.StepFrame();
    EXPECT_EQ(grabber.m_nCurrentFrame.load(), 0);
    EXPECT_EQ(grabber.m_bPlaying.load(), 0);
    EXPECT_EQ(shown(), 0);

    // 18 + 2 = 20 is past the end, so the step stops at 19 and playing stops.
    grabber.m_bPlaying = 1;
    grabber.m_nCurrentFrame = 18;
    grabber.m_nStep = 2;
    grabber.StepFrame();
    EXPECT_EQ(grabber.m_nCurrentFrame.load(), 19);
    EXPECT_EQ(grabber.m_bPlaying.load(), 0);

    // 4 + 3 = 7 lies inside the 20 frames, so the step lands there and playing goes on.
    grabber.m_bPlaying = 1;
    grabber.m_nCurrentFrame = 4;
    grabber.m_nStep = 3;
    grabber.StepFrame();
    EXPECT_EQ(grabber.m_nCurrentFrame.load(), 7);
    EXPECT_EQ(grabber.m_bPlaying.load(), 1);
    EXPECT_EQ(shown(), 7);

    // A huge step does not wrap around.
    grabber.m_nCurrentFrame = 10;
    // 10 + INT32_MAX is beyond 32 bits; the step must still end clamped at 19.
    grabber.m_nStep = INT32_MAX;
    grabber.StepFrame();
    EXPECT_EQ(grabber.m_nCurrentFrame.load(), 19);
}

// Records the thread each picture arrives on.
class ThreadRecorder : public media::ISampleGrabberCB {
public:
    // Only BufferCB records anything; calls is atomic because the test thread reads it while the
    // streaming thread writes it.
    media::HRESULT SampleCB(double, const void*) override { return media::S_OK; }
    media::HRESULT BufferCB(double, const uint8_t*, long len) override {
        thread = std::this_thread::get_id();
        bytes = len;
        ++calls;
        return media::S_OK;
    }
    std::thread::id thread;
    long bytes = 0;
    std::atomic<int> calls{0};
};

TEST(Graph, CallbackRunsOnTheStreamingThreadAndCompletionAlwaysComes) {
    const std::string path = WriteTestVideo("graph.avi", Spec(Codec::Mjpeg, 96, 64, 5));
    media::MediaDet det;
    ASSERT_EQ(det.put_Filename(path), media::S_OK);
    ASSERT_EQ(det.EnterBitmapGrabMode(0), media::S_OK);
    media::SampleGrabber* grabber = nullptr;
    ASSERT_EQ(det.GetSampleGrabber(&grabber), media::S_OK);
    ThreadRecorder cb;
    // With 1 as the second argument the grabber calls BufferCB, which is the only callback that
    // counts.
    grabber->SetCallback(&cb, 1);
    media::FilterInfo info;
    grabber->QueryFilterInfo(&info);
    media::FilterGraph* graph = info.pGraph;
    // In frame units the duration is the frame count, 5.
    graph->SetTimeFormat(media::TimeFormat::Frame);
    int64_t duration = 0;
    graph->GetDuration(&duration);
    EXPECT_EQ(duration, 5);

    // Positions 2 and 4 lie in 0 to 4 and give one picture each; 7 and -3 give none, yet
    // completion must still come within 5000 ms.
    for (int64_t pos : {2, 7, -3, 4}) {
        graph->SetPositions(&pos, media::AM_SEEKING_AbsolutePositioning, nullptr,
                            media::AM_SEEKING_NoPositioning);
        const int before = cb.calls;
        graph->Run();
        int32_t code = 0;
        EXPECT_EQ(graph->WaitForCompletion(5000, &code), media::S_OK) << pos;
        graph->Stop();
        EXPECT_EQ(cb.calls - before, pos >= 0 && pos < 5 ? 1 : 0) << pos;
    }
    EXPECT_NE(cb.thread, std::this_thread::get_id());
    // Three bytes a pixel: 3 × 96 × 64 = 18432 bytes for each picture.
    EXPECT_EQ(cb.bytes, 3 * 96 * 64);

    // Media time: five frames at 25 per second last 0.2 s.
    graph->SetTimeFormat(media::TimeFormat::MediaTime);
    graph->GetDuration(&duration);
    EXPECT_EQ(duration, media::kUnitsPerSecond / 5);
}

TEST(Concurrency, GrabsAndOpensFromSeveralThreadsNeverOverlap) {
    CVideoGrabber grabber(nullptr, nullptr, 4);
    const std::string a = WriteTestVideo("conc-a.avi", Spec(Codec::Mpeg4, 96, 64, 30));
    const std::string b = WriteTestVideo("conc-b.avi", Spec(Codec::Mjpeg, 320, 240, 30));
    int w = 0, h = 0;
    OpenCapturing(grabber, a, &w, &h);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        int n = 0;
        while (!stop) {
            grabber.GrabFrame(n, 0.5f, 1, 1);
            // Adding 7 modulo 30 reaches all 30 frames in turn, since 7 and 30 share no factor.
            n = (n + 7) % 30;
        }
    });
    std::thread stepper([&] {
        while (!stop) {
            grabber.StepFrame();
        }
    });
    testing::internal::CaptureStdout();
    for (int i = 0; i < 8; ++i) {
        int ww = 0, hh = 0;
        // Even i opens b at 320 by 240 and odd i opens a at 96 by 64, so the size changes under
        // the running threads; the last argument is true for i = 0, 3 and 6.
        grabber.Open((i % 2 ? a : b).c_str(), &ww, &hh, 1, i % 3 == 0);
    }
    stop = true;
    worker.join();
    stepper.join();
    testing::internal::GetCapturedStdout();
    // Once both threads have joined, reopening a must still give 30 frames, and frame 12 must show
    // barcode 12.
    ASSERT_EQ(OpenCapturing(grabber, a, &w, &h).result, 30);
    grabber.GrabFrame(12, 1.0f, 0, 1);
    EXPECT_EQ(BarcodeOf(grabber.FrameBuffer(), 96, videotool::kBarcodeRows), 12);
}

} // namespace
