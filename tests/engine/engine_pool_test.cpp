// The engine's pool of threads and the bands of rows it hands out: every part runs once, the
// bands cover an image exactly, and every banded routine gives the bits the whole-image pass
// gives, for any number of bands.
#include "engine/bitmaps.h"
#include "engine/edges.h"
#include "engine/engine_pool.h"
#include "engine/regions.h"
#include "tests/support/byte_image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using stillo_test::ByteImage;

TEST(EnginePool, EveryPartRunsExactlyOnce) {
    for (int threads : {1, 2, 5}) {
        CEnginePool pool(threads);
        EXPECT_EQ(pool.Threads(), threads);
        // Many jobs in a row on the same threads: a thread late for one job never takes a part
        // of the next.
        for (int count = 0; count <= 40; ++count) {
            std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
            pool.ForEach(count, [&](int i) { runs[static_cast<size_t>(i)].fetch_add(1); });
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1)
                    << threads << " threads, part " << i << " of " << count;
            }
        }
    }
}

TEST(EnginePool, BandsCoverTheRowsInOrderAndDifferByAtMostOne) {
    for (int32_t rows : {1, 7, 48, 97, 1080}) {
        for (int32_t bands = 1; bands <= std::min(rows, 9); ++bands) {
            int32_t next = 0;
            for (int32_t i = 0; i < bands; ++i) {
                const ROW_BAND b = RowBand(rows, bands, i);
                ASSERT_EQ(b.first, next) << rows << " rows, band " << i << " of " << bands;
                const int32_t size = b.end - b.first;
                EXPECT_TRUE(size == rows / bands || size == rows / bands + 1);
                next = b.end;
            }
            EXPECT_EQ(next, rows);
        }
    }
}

TEST(EnginePool, BandCountKeepsBandsLargeAndUpToSomeAThread) {
    CEnginePool anySize(4, 1);
    CEnginePool large(4, 10000);
    struct Case {
        const CEnginePool* pool;
        int32_t rows, cols, minRows, perThread, expected;
    };
    for (const Case& c : {
             Case{&anySize, 1000, 10, 48, 1, 4},
             Case{&anySize, 100, 10, 48, 1, 2},
             Case{&anySize, 47, 10, 48, 1, 1},
             Case{&anySize, 0, 10, 48, 1, 1},
             Case{&anySize, 9, 10, 0, 1, 4},
             Case{&anySize, 1000, 10, 48, 2, 8},
             Case{&anySize, 1000, 10, 48, 4, 16},
             Case{&anySize, 1000, 10, 100, 4, 10},
             // Bands of at least 10,000 pixels: 100 rows of 100, 34 rows of 300.
             Case{&large, 1000, 100, 16, 4, 10},
             Case{&large, 100, 300, 16, 4, 2},
             Case{&large, 99, 100, 16, 4, 1},
         }) {
        EXPECT_EQ(BandCount(c.pool, c.rows, c.cols, c.minRows, c.perThread), c.expected)
            << c.rows << " x " << c.cols << ", " << c.perThread << " a thread";
    }
    EXPECT_EQ(BandCount(nullptr, 1000, 1000, 1), 1);
}

TEST(EnginePool, ThreadCountFollowsTheRequestTheProcessorsOrTheEnvironment) {
    EXPECT_GE(ProcessorsAvailable(), 1);
    EXPECT_EQ(EngineThreads(0), std::min(ProcessorsAvailable(), kMaxEngineThreads));
    EXPECT_EQ(EngineThreads(3), 3);
    EXPECT_EQ(EngineThreads(1000), kMaxEngineThreads);
    ASSERT_EQ(setenv("STILLO_ENGINE_THREADS", "1", 1), 0);
    EXPECT_EQ(EngineThreads(6), 1);
    // Not a count: the request holds.
    ASSERT_EQ(setenv("STILLO_ENGINE_THREADS", "many", 1), 0);
    EXPECT_EQ(EngineThreads(6), 6);
    ASSERT_EQ(setenv("STILLO_ENGINE_THREADS", "0", 1), 0);
    EXPECT_EQ(EngineThreads(6), 6);
    unsetenv("STILLO_ENGINE_THREADS");
}

namespace {

// A routine that rewrites `out` from `in` (rows x cols of their pixels; each row has a few
// bytes more), with a pool or without one.
struct Banded {
    const char* name;
    std::function<void(ByteImage& in, ByteImage& out, int32_t cols, CEnginePool* pool)> run;
};

// Bytes after each row's pixels: room for PackBitRows' row counts.
constexpr int32_t kSpare = 4;

// Blocks of grey with noise: contrast for the normalisation, edges for the detector, regions
// for the outlines.
void Blocky(ByteImage& image, std::mt19937& rng) {
    const int cell = 5 + static_cast<int>(rng() % 9);
    std::vector<uint8_t> levels(64);
    for (uint8_t& v : levels) {
        v = static_cast<uint8_t>(rng());
    }
    image.Fill([&](int32_t x, int32_t y) {
        return levels[static_cast<size_t>((x / cell + 7 * (y / cell)) % 64)] + rng() % 7;
    });
}

void CopyInto(const ByteImage& from, ByteImage& to) {
    for (int32_t r = 0; r < from.rows; ++r) {
        std::memcpy(to.px[r], from.px[r], static_cast<size_t>(from.cols));
    }
}

const Banded kBanded[] = {
    {"NormaliseLocalMean",
     [](ByteImage& in, ByteImage& out, int32_t cols, CEnginePool* pool) {
         ASSERT_EQ(NormaliseLocalMean(in.px, in.rows, cols, 51, out.px, pool), 1);
     }},
    {"BoxFilterInPlace",
     [](ByteImage& in, ByteImage& out, int32_t cols, CEnginePool* pool) {
         CopyInto(in, out);
         ASSERT_EQ(BoxFilterInPlace(out.px, out.rows, cols, 5, pool), 1);
     }},
    {"BoxFilterInPlace, wide window",
     [](ByteImage& in, ByteImage& out, int32_t cols, CEnginePool* pool) {
         CopyInto(in, out);
         ASSERT_EQ(BoxFilterInPlace(out.px, out.rows, cols, 21, pool), 1);
     }},
    {"ThresholdRegionBoundaries",
     [](ByteImage& in, ByteImage& out, int32_t cols, CEnginePool* pool) {
         CopyInto(in, out);
         ASSERT_EQ(ThresholdRegionBoundaries(out.px, out.rows, cols, 128, pool), 1);
     }},
    {"ExtractRegionBoundaries",
     [](ByteImage& in, ByteImage& out, int32_t cols, CEnginePool* pool) {
         CopyInto(in, out);
         ThresholdInPlace(out.px, out.rows, cols, 128);
         ASSERT_EQ(ExtractRegionBoundaries(out.px, out.rows, cols, pool), 1);
     }},
    {"ComputeMomentThreshold",
     [](ByteImage& in, ByteImage& out, int32_t cols, CEnginePool* pool) {
         int32_t t = -1;
         ComputeMomentThreshold(in.px, in.rows, cols, &t, pool);
         out(0, 0) = static_cast<uint8_t>(t);
         out(1, 0) = static_cast<uint8_t>(t >> 8);
     }},
    {"DetectEdges",
     [](ByteImage& in, ByteImage& out, int32_t cols, CEnginePool* pool) {
         out.Fill(7); // the last row is left as it was
         ASSERT_EQ(DetectEdges(in.px, in.rows, cols, 5, 9.0f, out.px, pool), 1);
     }},
    {"PackBitRows",
     [](ByteImage& in, ByteImage& out, int32_t cols, CEnginePool* pool) {
         // The packed words, and each row's count after them.
         ThresholdInPlace(in.px, in.rows, cols, 128);
         std::vector<uint16_t> counts(static_cast<size_t>(in.rows));
         int32_t rows = 0, words = 0;
         PackBitRows(in.px, in.rows, cols, out.px, counts.data(), &rows, &words, pool);
         for (int32_t r = 0; r < in.rows; ++r) {
             std::memcpy(out.px[r] + cols, &counts[static_cast<size_t>(r)], 2);
         }
     }},
};

// What the routine gives with a pool of `threads` threads, 0 without a pool.
std::vector<uint8_t> Output(const Banded& routine, const ByteImage& source, int32_t cols,
                            int threads) {
    ByteImage in(source.rows, source.cols);
    CopyInto(source, in);
    ByteImage out(source.rows, source.cols);
    if (threads == 0) {
        routine.run(in, out, cols, nullptr);
    } else {
        CEnginePool pool(threads, 1); // bands however small the image
        routine.run(in, out, cols, &pool);
    }
    return out.Copy();
}

} // namespace

TEST(BandedRoutines, GiveTheWholeImagesBitsForAnyNumberOfBands) {
    std::mt19937 rng(17);
    // Heights that split into bands of unequal sizes; widths down to one packed word.
    const std::pair<int32_t, int32_t> sizes[] = {{97, 61}, {150, 16}, {301, 40}, {480, 33}};
    for (const Banded& routine : kBanded) {
        for (const auto& [rows, cols] : sizes) {
            ByteImage source(rows, cols + kSpare);
            Blocky(source, rng);
            const std::vector<uint8_t> whole = Output(routine, source, cols, 0);
            for (int threads : {2, 3, 7}) {
                ASSERT_EQ(Output(routine, source, cols, threads), whole)
                    << routine.name << ", " << rows << " x " << cols << ", " << threads
                    << " threads";
            }
        }
    }
}
