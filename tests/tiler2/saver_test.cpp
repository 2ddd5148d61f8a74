// The saving library: JPEG output of a canvas box, its refusals and its exports.
#include "tests/support/full_device.h"
#include "tests/support/temp_dir.h"
#include "tiler2/SaverApp.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <jpeglib.h>
// jerror.h needs what jpeglib.h declares.
#include <jerror.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Rgb = std::array<int, 3>;

// A canvas record over its own rows, stored bottom-up like the engine's.
struct TestCanvas {
    MOSAIC_PARAMS p{};
    std::vector<std::vector<uint8_t>> storage;
    std::vector<uint8_t*> pointers;

    TestCanvas(int rows, int cols, int bytesPerPixel = 3, bool inRowsB = false) {
        p.nRows = rows;
        p.nCols = cols;
        p.nTop = -rows / 2;
        p.nBottom = p.nTop + rows - 1;
        p.nLeft = -7;
        p.nRight = p.nLeft + cols - 1;
        p.nBytesPerPixel = bytesPerPixel;
        storage.assign(rows, std::vector<uint8_t>(static_cast<size_t>(cols) * bytesPerPixel));
        for (auto& row : storage) {
            pointers.push_back(row.data());
        }
        // The stale buffer is never read: make it unusable.
        p.bRowsACurrent = inRowsB ? 0 : 1;
        p.bRowsBCurrent = inRowsB ? 1 : 0;
        (inRowsB ? p.ppRowsB : p.ppRowsA) = pointers.data();
    }
    // Pixel at column x, row y counted from the picture's top.
    uint8_t* FromTop(int x, int y) {
        return storage[p.nRows - 1 - y].data() + static_cast<size_t>(x) * p.nBytesPerPixel;
    }
    void Fill(Rgb (*colour)(int x, int y)) {
        for (int y = 0; y < p.nRows; ++y) {
            for (int x = 0; x < p.nCols; ++x) {
                const Rgb c = colour(x, y);
                uint8_t* px = FromTop(x, y);
                for (int i = 0; i < 3; ++i) {
                    px[i] = static_cast<uint8_t>(c[i]);
                }
            }
        }
    }
};

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    Rgb At(int x, int y) const {
        const uint8_t* px = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
        return {px[0], px[1], px[2]};
    }
};

Decoded Decode(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    Decoded out;
    if (bytes.empty()) {
        return out;
    }
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), bytes.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rgb.data() + static_cast<size_t>(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return out;
}

void ExpectNear(const Rgb& got, const Rgb& want, const char* where) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got[i], want[i], 12) << where << " channel " << i;
    }
}

// Four flat quadrants: every corner has its own colour.
Rgb Quadrants(int x, int y) {
    const bool right = x >= 40;
    const bool bottom = y >= 30;
    if (!bottom) {
        return right ? Rgb{20, 200, 30} : Rgb{220, 40, 40};
    }
    return right ? Rgb{240, 240, 40} : Rgb{30, 40, 210};
}

class SaverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(temp.Path().empty()); }
    std::string PathOf(const char* name) { return temp.File(name); }
    // Saves the whole canvas to a file of the folder; its path.
    std::string SaveWhole(TestCanvas& canvas, const char* name) {
        std::string path = PathOf(name);
        EXPECT_NE(
            saver.Save(&canvas.p, 0, 0, canvas.p.nCols - 1, canvas.p.nRows - 1, 90, path.data()),
            0);
        return path;
    }

    CSaverApp saver;
    const stillo_test::TempDir temp{"tiler2-test"};
    const fs::path& dir = temp.Path();
};

} // namespace

TEST_F(SaverTest, WholeCanvasGivesEveryColumnAndRowTopRowFirst) {
    TestCanvas canvas(60, 80, 3, /*inRowsB=*/true);
    canvas.Fill(Quadrants);
    const std::vector<std::vector<uint8_t>> before = canvas.storage;
    std::string path = PathOf("whole.jpg");
    // An inclusive box over the whole canvas arrives as right - left and bottom - top.
    ASSERT_NE(saver.Save(&canvas.p, 0, 0, 79, 59, 90, path.data()), 0);
    const Decoded image = Decode(path);
    ASSERT_EQ(image.width, 80);
    ASSERT_EQ(image.height, 60);
    ExpectNear(image.At(5, 5), Quadrants(5, 5), "top left");
    ExpectNear(image.At(74, 5), Quadrants(74, 5), "top right");
    ExpectNear(image.At(5, 54), Quadrants(5, 54), "bottom left");
    ExpectNear(image.At(74, 54), Quadrants(74, 54), "bottom right");
    EXPECT_EQ(canvas.storage, before);
}

TEST_F(SaverTest, BoxesAreCutFromTheTopAndClippedToTheCanvas) {
    TestCanvas canvas(60, 80);
    canvas.Fill(Quadrants);
    std::string path = PathOf("box.jpg");

    ASSERT_NE(saver.Save(&canvas.p, 60, 45, 0, 0, 90, path.data()), 0);
    Decoded one = Decode(path);
    ASSERT_EQ(one.width, 1);
    ASSERT_EQ(one.height, 1);
    ExpectNear(one.At(0, 0), Quadrants(60, 45), "one pixel");

    // The box reaches past the right and bottom edges: it keeps the canvas's part.
    ASSERT_NE(saver.Save(&canvas.p, 64, 44, 100, 100, 90, path.data()), 0);
    Decoded clipped = Decode(path);
    EXPECT_EQ(clipped.width, 16);
    EXPECT_EQ(clipped.height, 16);
    ExpectNear(clipped.At(8, 8), Quadrants(72, 52), "clipped");

    // And past the left and top edges.
    ASSERT_NE(saver.Save(&canvas.p, -5, -3, 24, 12, 90, path.data()), 0);
    Decoded corner = Decode(path);
    EXPECT_EQ(corner.width, 20);
    EXPECT_EQ(corner.height, 10);
    ExpectNear(corner.At(10, 5), Quadrants(10, 5), "corner");
}

TEST_F(SaverTest, SixteenBitCanvasFieldsBecomeFullColours) {
    TestCanvas canvas(16, 16, 2);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint16_t word = y < 8 ? 0x0F00 : 0x00F0; // red on top, green below
            canvas.FromTop(x, y)[0] = static_cast<uint8_t>(word & 0xFF);
            canvas.FromTop(x, y)[1] = static_cast<uint8_t>(word >> 8);
        }
    }
    std::string path = PathOf("sixteen.jpg");
    ASSERT_NE(saver.Save(&canvas.p, 0, 0, 15, 15, 95, path.data()), 0);
    const Decoded image = Decode(path);
    ASSERT_EQ(image.width, 16);
    ExpectNear(image.At(4, 2), {255, 0, 0}, "red");
    ExpectNear(image.At(4, 13), {0, 255, 0}, "green");
}

TEST_F(SaverTest, QualityShapesTheFile) {
    // Grey noise, which no colour subsampling blurs: at quality 100 its file takes several
    // rounds of output buffer and still decodes to the canvas within a level or two.
    TestCanvas canvas(300, 280);
    std::mt19937 rng(3);
    for (auto& row : canvas.storage) {
        for (size_t x = 0; x < row.size(); x += 3) {
            row[x] = row[x + 1] = row[x + 2] = static_cast<uint8_t>(rng());
        }
    }
    std::string low = PathOf("low.jpg");
    std::string high = PathOf("high.jpg");
    ASSERT_NE(saver.Save(&canvas.p, 0, 0, 279, 299, 0, low.data()), 0);
    ASSERT_NE(saver.Save(&canvas.p, 0, 0, 279, 299, 100, high.data()), 0);
    EXPECT_LT(fs::file_size(low) * 4, fs::file_size(high));
    ASSERT_GT(fs::file_size(high), 2u << 16); // past 64 KiB, and past twice that
    const Decoded image = Decode(high);
    ASSERT_EQ(image.width, 280);
    ASSERT_EQ(image.height, 300);
    double error = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 280; ++x) {
            error += std::abs(image.At(x, y)[1] - canvas.FromTop(x, y)[1]);
        }
    }
    EXPECT_LT(error / (300 * 280), 2.0);
}

TEST_F(SaverTest, UnusableInputsAreRefusedAndWriteNothing) {
    TestCanvas canvas(20, 30);
    std::string path = PathOf("refused.jpg");
    // 0 with the cause in errno, each call's own.
    auto refused = [this](MOSAIC_PARAMS* p, int x, int y, int w, int h, int q, char* to) {
        errno = 0;
        return saver.Save(p, x, y, w, h, q, to) == 0 ? errno : -1;
    };
    EXPECT_EQ(refused(nullptr, 0, 0, 29, 19, 90, path.data()), EINVAL);
    EXPECT_EQ(refused(&canvas.p, 0, 0, 29, 19, 90, nullptr), EINVAL);
    char empty[] = "";
    EXPECT_EQ(refused(&canvas.p, 0, 0, 29, 19, 90, empty), EINVAL);
    EXPECT_EQ(refused(&canvas.p, 30, 0, 5, 5, 90, path.data()), EINVAL);  // right of the canvas
    EXPECT_EQ(refused(&canvas.p, 0, 20, 5, 5, 90, path.data()), EINVAL);  // below it
    EXPECT_EQ(refused(&canvas.p, 5, 5, -1, 3, 90, path.data()), EINVAL);  // empty box
    EXPECT_EQ(refused(&canvas.p, -40, 0, 5, 5, 90, path.data()), EINVAL); // left of it

    MOSAIC_PARAMS bad = canvas.p;
    bad.nBytesPerPixel = 4;
    EXPECT_EQ(refused(&bad, 0, 0, 29, 19, 90, path.data()), EINVAL);
    bad = canvas.p;
    bad.bRowsACurrent = 0; // the current buffer is ppRowsB, which is empty
    EXPECT_EQ(refused(&bad, 0, 0, 29, 19, 90, path.data()), EINVAL);
    uint8_t* saved = canvas.pointers[3];
    canvas.pointers[3] = nullptr;
    EXPECT_EQ(refused(&canvas.p, 0, 0, 29, 19, 90, path.data()), EINVAL);
    canvas.pointers[3] = saved;
    EXPECT_FALSE(fs::exists(path));

    // A side beyond what JPEG can describe, across or down the canvas; one pixel less fits.
    TestCanvas wide(1, 65501);
    EXPECT_EQ(saver.Save(&wide.p, 0, 0, 65500, 0, 90, path.data()), 0);
    EXPECT_EQ(errno, EFBIG);
    TestCanvas tall(65501, 1);
    EXPECT_EQ(saver.Save(&tall.p, 0, 0, 0, 65500, 90, path.data()), 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_NE(saver.Save(&wide.p, 1, 0, 65499, 0, 90, path.data()), 0);
    EXPECT_EQ(Decode(path).width, 65500);
    EXPECT_NE(saver.Save(&tall.p, 0, 1, 0, 65499, 90, path.data()), 0);
    EXPECT_EQ(Decode(path).height, 65500);
}

namespace {

// Random bytes: a picture no JPEG shrinks below a few KiB.
void FillNoise(TestCanvas& canvas, unsigned seed) {
    std::mt19937 rng(seed);
    for (auto& row : canvas.storage) {
        for (auto& byte : row) {
            byte = static_cast<uint8_t>(rng());
        }
    }
}

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// How a save is made in a child process, which alone meets the limits set for it: a file-size
// limit (0: none) fails its writes as root too; as a user it meets permission bits as root
// does not.
struct SaveLimits {
    rlim_t fileSize = 0;
    bool asUser = false;
};

// 0 when the save wrote the file, else the cause it left in errno.
int SaveInChild(CSaverApp& saver, TestCanvas& canvas, std::string path, SaveLimits limits) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (limits.fileSize != 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small{};
            getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = limits.fileSize;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        if (limits.asUser) {
            ::setfsuid(::geteuid() == 0 ? 65534 : ::geteuid());
        }
        const int result =
            saver.Save(&canvas.p, 0, 0, canvas.p.nCols - 1, canvas.p.nRows - 1, 90, path.data());
        ::_exit(result != 0 ? 0 : std::clamp(errno, 1, 255));
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A save over a picture replaces it whole, keeping its modes, or not at all: a write that fails
// leaves the old picture byte for byte and nothing else behind.
TEST_F(SaverTest, OverwritesReplaceThePictureWholeOrNotAtAll) {
    TestCanvas canvas(200, 200);
    FillNoise(canvas, 5);
    TestCanvas oldCanvas(40, 60);
    oldCanvas.Fill(Quadrants);
    const std::string oldPath = SaveWhole(oldCanvas, "old.jpg");
    const std::string oldBytes = Bytes(oldPath);

    const struct {
        const char* what;
        bool oldFile;   // a picture is there before
        bool viaLink;   // the save names a link to it
        fs::perms mode; // of the picture there before
        SaveLimits limits;
        int cause; // 0: saved
    } cases[] = {
        {"overwrite", true, false, fs::perms(0640), {}, 0},
        {"through a link", true, true, fs::perms(0604), {}, 0},
        {"new file", false, false, fs::perms::none, {}, 0},
        {"overwrite, disk full", true, false, fs::perms(0644), {4096, false}, EFBIG},
        {"new file, disk full", false, false, fs::perms::none, {4096, false}, EFBIG},
        {"a picture the user may not change", true, false, fs::perms(0444), {0, true}, EACCES},
    };
    fs::permissions(dir, fs::perms(0755));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder anyone may write in: only the picture's own modes stand in the way.
        const fs::path folder = dir / ("case" + std::to_string(n++));
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::all);
        const fs::path picture = folder / "picture.jpg";
        if (c.oldFile) {
            fs::copy_file(oldPath, picture);
            fs::permissions(picture, c.mode);
        }
        const fs::path named = c.viaLink ? folder / "link.jpg" : picture;
        if (c.viaLink) {
            fs::create_symlink(picture, named);
        }
        const std::set<std::string> before = Names(folder);

        EXPECT_EQ(SaveInChild(saver, canvas, named.string(), c.limits), c.cause);
        EXPECT_EQ(Names(folder),
                  c.cause == 0 && !c.oldFile ? std::set<std::string>{"picture.jpg"} : before);
        if (c.cause != 0) {
            EXPECT_EQ(Bytes(picture), c.oldFile ? oldBytes : "");
            continue;
        }
        EXPECT_EQ(Decode(picture).width, 200);
        if (c.oldFile) {
            EXPECT_EQ(fs::status(picture).permissions(), c.mode);
        }
        EXPECT_EQ(fs::is_symlink(named), c.viaLink);
    }
}

// A device is written as it is, and is still there, as it was, after a failure.
TEST_F(SaverTest, DevicesAreWrittenDirectlyAndNeverReplaced) {
    TestCanvas canvas(200, 200);
    FillNoise(canvas, 7);
    std::string full = stillo_test::FullDevice(temp);
    struct stat before {};
    ASSERT_EQ(::stat(full.c_str(), &before), 0);
    errno = 0;
    EXPECT_EQ(saver.Save(&canvas.p, 0, 0, 199, 199, 90, full.data()), 0);
    EXPECT_EQ(errno, ENOSPC);
    struct stat after {};
    ASSERT_EQ(::stat(full.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);

    // A missing folder is named as the cause, and nothing is made.
    std::string missing = (dir / "no-such-folder" / "x.jpg").string();
    EXPECT_EQ(saver.Save(&canvas.p, 0, 0, 199, 199, 90, missing.data()), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

namespace {

// libjpeg's error for the next rows written, as libjpeg itself raises one; 0: none.
int g_jpegErrorOnRows = 0;

} // namespace

// The saver's rows reach libjpeg through this, which raises the error a test asks for.
extern "C" JDIMENSION jpeg_write_scanlines(j_compress_ptr info, JSAMPARRAY rows, JDIMENSION count) {
    if (g_jpegErrorOnRows != 0) {
        info->err->msg_code = g_jpegErrorOnRows;
        info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
    }
    using Rows = JDIMENSION (*)(j_compress_ptr, JSAMPARRAY, JDIMENSION);
    static const auto real = reinterpret_cast<Rows>(::dlsym(RTLD_NEXT, "jpeg_write_scanlines"));
    return real(info, rows, count);
}

// An encoder failure names its own cause and leaves the picture there as it was.
TEST_F(SaverTest, EncoderFailuresNameTheirCause) {
    TestCanvas canvas(20, 30);
    canvas.Fill(Quadrants);
    std::string path = SaveWhole(canvas, "kept.jpg");
    const std::string kept = Bytes(path);
    const struct {
        int jpegError;
        int cause;
    } cases[] = {{JERR_OUT_OF_MEMORY, ENOMEM}, {JERR_BAD_LENGTH, EIO}, {JERR_FILE_WRITE, EIO}};
    for (const auto& c : cases) {
        g_jpegErrorOnRows = c.jpegError;
        errno = 0;
        const int result = saver.Save(&canvas.p, 0, 0, 29, 19, 90, path.data());
        const int cause = errno;
        g_jpegErrorOnRows = 0;
        EXPECT_EQ(result, 0) << c.jpegError;
        EXPECT_EQ(cause, c.cause) << c.jpegError;
        EXPECT_EQ(Bytes(path), kept) << c.jpegError;
    }
    EXPECT_EQ(Names(dir), std::set<std::string>{"kept.jpg"});
    // Without a raised error the same save goes through.
    EXPECT_NE(saver.Save(&canvas.p, 0, 0, 9, 9, 90, path.data()), 0);
    EXPECT_EQ(Decode(path).width, 10);
}

TEST(SaverExports, OnlyTheConstructorAssignmentAndSaveAreExported) {
    const std::string command = std::string("nm -D --defined-only ") + TILER2_LIBRARY_PATH;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> saverSymbols;
    std::vector<std::string> others;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        text.erase(text.find_last_not_of("\r\n") + 1);
        const std::string name = text.substr(text.rfind(' ') + 1);
        const char type = text.size() > 17 ? text[17] : '?';
        if (name.find("CSaverApp") != std::string::npos) {
            saverSymbols.insert(name);
        } else if (type == 'T' || type == 'W' || type == 'D' || type == 'B') {
            others.push_back(name);
        }
    }
    ASSERT_EQ(::pclose(pipe), 0);
    // The constructor has its usual two entry names (complete and base object).
    const std::set<std::string> expected{"_ZN9CSaverAppC1Ev", "_ZN9CSaverAppC2Ev",
                                         "_ZN9CSaverAppaSERKS_",
                                         "_ZN9CSaverApp4SaveEP13MOSAIC_PARAMSiiiiiPc"};
    EXPECT_EQ(saverSymbols, expected);
    EXPECT_TRUE(others.empty()) << "also exported: " << others.front();
}
