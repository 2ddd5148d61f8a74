#include "engine/regions.h"

#include "engine/engine_pool.h"
#include "engine/kernels.h"
#include "engine/window_means.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Moves the column sums of a clipped vertical window of half-height `half` from row r - 1 to
// row r: row r + half enters (when there is one), row r - half - 1 leaves (when there is one).
void UpdateVerticalWindow(int32_t* sums, IMAGE2D image, int32_t rows, int32_t cols, int32_t half,
                          int32_t r, int32_t& count) {
    const bool enters = r + half < rows;
    const bool leaves = r - half - 1 >= 0;
    if (enters && leaves) {
        Kernels().slideRows(sums, image[r + half], image[r - half - 1], cols);
    } else if (enters) {
        Kernels().addRow(sums, image[r + half], cols);
        ++count;
    } else if (leaves) {
        Kernels().subtractRow(sums, image[r - half - 1], cols);
        --count;
    }
}

// True when every column sum is a sum of `count` bytes, so every window sum s of a row lies in
// 0 .. 255 d for its divisor d.
bool ByteColumnSums(const int32_t* colSums, int32_t n, int32_t count) {
    const int32_t most = 255 * count;
    int32_t low = 0;
    int32_t high = 0;
    for (int32_t i = 0; i < n; ++i) {
        low = std::min(low, colSums[i]);
        high = std::max(high, colSums[i]);
    }
    return low >= 0 && high <= most;
}

// Whether the vector form of the means is exact for this row shape (the column sums being sums
// of count bytes).
bool FastMeansExact(int32_t n, int32_t window, int32_t count) {
    return window % 2 == 1 && count >= 1 &&
           std::min<int64_t>(n, window) * count < kExactMeanDivisors;
}

// One row of NormaliseLocalMean from column sums of count source rows: the clipped means, and
// the source row divided by them.
void NormaliseRow(const int32_t* colSums, int32_t n, int32_t window, int32_t count,
                  const uint8_t* src, uint8_t* meanRow, uint8_t* dst) {
    if (FastMeansExact(n, window, count)) {
        ByteWindowMeans(colSums, n, window, count, src, dst);
    } else {
        ExactWindowMeans(colSums, n, window, count, meanRow);
        DivideRowByMean(n, src, meanRow, dst);
    }
}

// One row of BoxFilterInPlace from column sums of count image rows.
void MeanRow(const int32_t* colSums, int32_t n, int32_t window, int32_t count, uint8_t* out) {
    if (FastMeansExact(n, window, count)) {
        ByteWindowMeans(colSums, n, window, count, nullptr, out);
    } else {
        ExactWindowMeans(colSums, n, window, count, out);
    }
}

} // namespace

void RequireOdd(int32_t window, int32_t smallest) {
    if (window < smallest || window % 2 == 0) {
        std::exit(1);
    }
}

void BoxMeanRow(const int32_t* colSums, int32_t n, int32_t window, uint8_t* out, int32_t count) {
    if (n < 1 || count < 1 || window < 0) {
        return;
    }
    if (FastMeansExact(n, window, count) && ByteColumnSums(colSums, n, count)) {
        ByteWindowMeans(colSums, n, window, count, nullptr, out);
    } else {
        ExactWindowMeans(colSums, n, window, count, out);
    }
}

void DivideRowByMean(int32_t n, const uint8_t* src, const uint8_t* mean, uint8_t* out) {
    // Single-precision division is exact here: below 255 the quotient 128 s / m stays at least
    // 1 / m under the next integer, far more than one rounding, so truncation gives the integer
    // quotient; from 255 on, rounding cannot take it below 255, and it clips to 255.
    // Written without branches so that the loop runs on vector lanes.
    for (int32_t i = 0; i < n; ++i) {
        out[i] = NormalisedPixel(src[i], mean[i]);
    }
}

namespace {

// The column sums of the clipped vertical window of rows first .. end - 1 of the image in turn,
// from row first up: rowDone(r, sums, count, scratch) sees the sums of the `count` rows of row
// r's window and a scratch row of cols bytes. The sums start as those of row first - 1's
// window, so a band's rows see exactly what a pass over the whole image shows them. The
// image's rows may be rewritten by rowDone once they have left the window. 1, or 0 when memory
// ran out.
template <typename RowDone>
int SlideVerticalWindow(IMAGE2D image, int32_t rows, int32_t cols, int32_t window, int32_t first,
                        int32_t end, RowDone rowDone) {
    const HeapBlock<int32_t> sums = ZeroedBlock<int32_t>(static_cast<size_t>(cols));
    const HeapBlock<uint8_t> scratch = ZeroedBlock<uint8_t>(static_cast<size_t>(cols));
    if (!sums || !scratch) {
        return 0;
    }
    const int32_t half = window / 2;
    int32_t count = 0;
    for (int32_t r = std::max(0, first - 1 - half); r <= std::min(rows - 1, first - 1 + half);
         ++r) {
        Kernels().addRow(sums.get(), image[r], cols);
        ++count;
    }
    for (int32_t r = first; r < end; ++r) {
        UpdateVerticalWindow(sums.get(), image, rows, cols, half, r, count);
        rowDone(r, sums.get(), count, scratch.get());
    }
    return 1;
}

// Rows a band of a windowed pass should at least hold: fewer would spend more on starting the
// window than on the rows.
constexpr int32_t kMinBandRows = 48;

// Each band's own view of an image whose rows the bands rewrite in place: the band's rows as
// they are, and copies, taken before any band writes, of the `before` rows below it and the
// `after` rows above it that it reads.
class BandView {
public:
    bool Make(IMAGE2D image, int32_t rows, int32_t cols, ROW_BAND band, int32_t before,
              int32_t after) {
        const int32_t lo = std::max(0, band.first - before);
        const int32_t hi = std::min(rows, band.end + after);
        const size_t copies = static_cast<size_t>(band.first - lo + hi - band.end);
        m_rows = ZeroedBlock<uint8_t*>(static_cast<size_t>(rows));
        m_copies = ZeroedBlock<uint8_t>(copies * static_cast<size_t>(cols));
        if (!m_rows || !m_copies) {
            return false;
        }
        uint8_t* copy = m_copies.get();
        for (int32_t r = lo; r < hi; ++r) {
            if (r >= band.first && r < band.end) {
                m_rows[r] = image[r];
                continue;
            }
            std::memcpy(copy, image[r], static_cast<size_t>(cols));
            m_rows[r] = copy;
            copy += cols;
        }
        return true;
    }
    IMAGE2D Rows() const { return m_rows.get(); }

private:
    HeapBlock<uint8_t*> m_rows;
    HeapBlock<uint8_t> m_copies;
};

// band(view, first, end) for every band of an in-place pass that reads `before` rows below and
// `after` rows above the rows it writes; the copies are all taken before any band runs. 1, or
// 0 when memory ran out (the image is then untouched) or a band reported 0.
template <typename Band>
int InPlaceBands(CEnginePool* pool, IMAGE2D image, int32_t rows, int32_t cols, int32_t before,
                 int32_t after, Band band) {
    const int32_t bands = BandCount(pool, rows, cols, kMinBandRows, kWindowedBandsPerThread);
    if (bands == 1) {
        return band(image, 0, rows);
    }
    std::vector<BandView> views(static_cast<size_t>(bands));
    std::atomic<bool> ok{true};
    pool->ForEach(bands, [&](int i) {
        if (!views[static_cast<size_t>(i)].Make(image, rows, cols, RowBand(rows, bands, i), before,
                                                after)) {
            ok = false;
        }
    });
    if (!ok) {
        return 0;
    }
    pool->ForEach(bands, [&](int i) {
        const ROW_BAND b = RowBand(rows, bands, i);
        if (band(views[static_cast<size_t>(i)].Rows(), b.first, b.end) == 0) {
            ok = false;
        }
    });
    return ok ? 1 : 0;
}

// Rows first .. end - 1 of BoxFilterInPlace. A row is written back only after its last use as
// an input (its subtraction), so the filtered rows wait in a ring of half + 1 slots.
int BoxFilterBand(IMAGE2D image, int32_t rows, int32_t cols, int32_t window, int32_t first,
                  int32_t end) {
    const int32_t half = window / 2;
    const int32_t slots = std::min(half + 1, end - first);
    const RowImage ring(slots, cols);
    if (!ring) {
        return 0;
    }
    auto slot = [&](int32_t r) { return ring[(r - first) % slots]; };
    const int ok = SlideVerticalWindow(
        image, rows, cols, window, first, end,
        [&](int32_t r, const int32_t* sums, int32_t count, uint8_t*) {
            if (r - half - 1 >= first) {
                // That row has left the window, and its slot is the one row r's mean is about
                // to take.
                std::memcpy(image[r - half - 1], slot(r - half - 1), static_cast<size_t>(cols));
            }
            MeanRow(sums, cols, window, count, slot(r));
        });
    if (ok == 0) {
        return 0;
    }
    for (int32_t k = std::max(first, end - half - 1); k < end; ++k) {
        std::memcpy(image[k], slot(k), static_cast<size_t>(cols));
    }
    return 1;
}

} // namespace

int StreamBoxMeans(IMAGE2D src, uint16_t rows, uint16_t cols, int32_t window, BoxMeanSink sink,
                   void* context) {
    RequireOdd(window);
    if (rows < 1 || cols < 1) {
        return 1;
    }
    return SlideVerticalWindow(
        src, rows, cols, window, 0, rows,
        [&](int32_t r, const int32_t* sums, int32_t count, uint8_t* meanRow) {
            MeanRow(sums, cols, window, count, meanRow);
            sink(context, r, meanRow);
        });
}

int NormaliseLocalMean(IMAGE2D src, uint16_t rows, uint16_t cols, int32_t window, IMAGE2D dst,
                       CEnginePool* pool) {
    RequireOdd(window);
    if (rows < 1 || cols < 1) {
        return 1;
    }
    // The means go straight into the division; the scratch row serves only the exact form.
    std::atomic<bool> ok{true};
    ForRowBands(pool, rows, cols, kMinBandRows, kWindowedBandsPerThread,
                [&](int32_t first, int32_t end) {
                    if (SlideVerticalWindow(
                            src, rows, cols, window, first, end,
                            [&](int32_t r, const int32_t* sums, int32_t count, uint8_t* meanRow) {
                                NormaliseRow(sums, cols, window, count, src[r], meanRow, dst[r]);
                            }) == 0) {
                        ok = false;
                    }
                });
    return ok ? 1 : 0;
}

int BoxFilterInPlace(IMAGE2D image, uint16_t rows, uint16_t cols, int32_t window,
                     CEnginePool* pool) {
    RequireOdd(window);
    if (rows < 1 || cols < 1) {
        return 1;
    }
    const int32_t half = window / 2;
    // A band reads from row first - half - 1 (leaving its first window) to end + half - 1.
    return InPlaceBands(pool, image, rows, cols, half + 1, half,
                        [&](IMAGE2D view, int32_t first, int32_t end) {
                            return BoxFilterBand(view, rows, cols, window, first, end);
                        });
}

namespace {

// Counts of each grey level in rows first .. end - 1, added to h.
void AddHistogram(IMAGE2D image, int32_t first, int32_t end, int32_t cols, uint64_t* h) {
    // Four interleaved histograms keep consecutive equal pixels from waiting on each other.
    uint32_t parts[4][256] = {};
    for (int32_t r = first; r < end; ++r) {
        const uint8_t* row = image[r];
        int32_t c = 0;
        for (; c + 4 <= cols; c += 4) {
            ++parts[0][row[c]];
            ++parts[1][row[c + 1]];
            ++parts[2][row[c + 2]];
            ++parts[3][row[c + 3]];
        }
        for (; c < cols; ++c) {
            ++parts[0][row[c]];
        }
    }
    for (int i = 0; i < 256; ++i) {
        h[i] += uint64_t{parts[0][i]} + parts[1][i] + parts[2][i] + parts[3][i];
    }
}

} // namespace

void ComputeMomentThreshold(IMAGE2D image, uint16_t rows, uint16_t cols, int32_t* threshold,
                            CEnginePool* pool) {
    *threshold = 256;
    // Each band counts into its own histogram; whole counts add up to the same in any order.
    const int32_t bands = BandCount(pool, rows, cols, kMinBandRows);
    std::vector<uint64_t> bandCounts(static_cast<size_t>(bands) * 256, 0);
    ForRowBandsIndexed(pool, rows, bands, [&](int band, int32_t first, int32_t end) {
        AddHistogram(image, first, end, cols, bandCounts.data() + static_cast<size_t>(band) * 256);
    });
    uint64_t h[256] = {};
    for (int32_t band = 0; band < bands; ++band) {
        for (int i = 0; i < 256; ++i) {
            h[i] += bandCounts[static_cast<size_t>(band) * 256 + i];
        }
    }
    const uint64_t total = static_cast<uint64_t>(rows) * cols;
    if (total == 0) {
        return;
    }
    double p[256];
    double m1 = 0, m2 = 0, m3 = 0;
    for (int i = 0; i < 256; ++i) {
        p[i] = static_cast<double>(h[i]) / static_cast<double>(total);
        const int64_t i3 = int64_t{i} * i * i;
        m1 += i * p[i];
        m2 += static_cast<double>(i * i) * p[i];
        m3 += static_cast<double>(i3) * p[i];
    }
    const double d = m2 - m1 * m1;
    if (d == 0) {
        return; // one grey level: no split
    }
    const double c0 = (m1 * m3 - m2 * m2) / d;
    const double c1 = (m1 * m2 - m3) / d;
    const double s = std::sqrt(c1 * c1 - 4 * c0);
    const double z0 = (-c1 - s) * 0.5;
    const double z1 = (s - c1) * 0.5;
    const double p0 = (z1 - m1) / (z1 - z0);
    if (std::isnan(p0)) {
        return;
    }
    // The share below the split is compared with a margin far above rounding and far below
    // one pixel's share: on an image of exactly two levels p0 comes out a hair under the
    // darker level's true share, and without the margin every pixel would pass the threshold.
    const double limit = p0 + 1e-9;
    uint64_t below = 0;
    for (int t = 0; t < 256; ++t) {
        below += h[t];
        if (static_cast<double>(below) / static_cast<double>(total) > limit) {
            *threshold = t;
            return;
        }
    }
}

void ThresholdInPlace(IMAGE2D image, uint16_t rows, uint16_t cols, int32_t threshold) {
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* row = image[r];
        for (int32_t c = 0; c < cols; ++c) {
            row[c] = row[c] < threshold ? 0 : 255;
        }
    }
}

namespace {

// The two byte masks of one row that an outline is decided from: `bright` (0xFF) where a pixel
// may be kept, `dark` where it makes its neighbours boundary pixels.
struct OutlineMasks {
    uint8_t* bright;
    uint8_t* dark;
};

// Rows first .. end - 1 of an outline (rows 0 and rows - 1 cleared), reading rows first - 1 and
// end as they were.
template <typename Masks>
int OutlineBand(IMAGE2D image, int32_t rows, int32_t cols, Masks& masks, int32_t first,
                int32_t end) {
    const size_t n = static_cast<size_t>(cols);
    const HeapBlock<uint8_t> block = ZeroedBlock<uint8_t>(6 * n);
    if (!block) {
        return 0;
    }
    OutlineMasks ring[3];
    for (int k = 0; k < 3; ++k) {
        ring[k] = {block.get() + 2 * k * n, block.get() + (2 * k + 1) * n};
    }
    const int32_t lo = std::max(1, first);
    const int32_t hi = std::min(rows - 2, end - 1);
    if (lo <= hi) {
        masks(image[lo - 1], ring[(lo - 1) % 3]);
        masks(image[lo], ring[lo % 3]);
    }
    for (int32_t r = lo; r <= hi; ++r) {
        const OutlineMasks& below = ring[(r - 1) % 3];
        const OutlineMasks& here = ring[r % 3];
        const OutlineMasks& above = ring[(r + 1) % 3];
        masks(image[r + 1], above);
        uint8_t* out = image[r];
        out[0] = 0;
        out[cols - 1] = 0;
        Kernels().outlineRow(below.dark, here.bright, here.dark, above.dark, out, cols);
    }
    if (first == 0) {
        std::memset(image[0], 0, n);
    }
    if (end == rows) {
        std::memset(image[rows - 1], 0, n);
    }
    return 1;
}

// The outline of every row from its masks and its neighbours', in place: each row's masks are
// taken before the row is rewritten, so every test reads the image as it was. `masks(row,
// bright, dark)` fills the masks of one image row. Bands of rows each read one row beyond
// either end of their own, as it was.
template <typename Masks>
int OutlineInPlace(IMAGE2D image, int32_t rows, int32_t cols, Masks masks, CEnginePool* pool) {
    if (rows < 1 || cols < 1) {
        return 1;
    }
    if (rows < 3 || cols < 3) {
        for (int32_t r = 0; r < rows; ++r) {
            std::memset(image[r], 0, static_cast<size_t>(cols));
        }
        return 1;
    }
    return InPlaceBands(pool, image, rows, cols, 1, 1,
                        [&](IMAGE2D view, int32_t first, int32_t end) {
                            return OutlineBand(view, rows, cols, masks, first, end);
                        });
}

} // namespace

int ExtractRegionBoundaries(IMAGE2D image, int32_t rows, int32_t cols, CEnginePool* pool) {
    return OutlineInPlace(
        image, rows, cols,
        [cols](const uint8_t* row, const OutlineMasks& m) {
            Kernels().exactLevelMasks(row, m.bright, m.dark, cols);
        },
        pool);
}

int ThresholdRegionBoundaries(IMAGE2D image, int32_t rows, int32_t cols, int32_t threshold,
                              CEnginePool* pool) {
    if (threshold <= 0 || threshold > 255) {
        // Everything at or above, or everything below: no pixel has a neighbour of the other
        // kind, and the outline is empty.
        for (int32_t r = 0; r < rows; ++r) {
            std::memset(image[r], 0, static_cast<size_t>(std::max(cols, 0)));
        }
        return 1;
    }
    const auto level = static_cast<uint8_t>(threshold);
    return OutlineInPlace(
        image, rows, cols,
        [cols, level](const uint8_t* row, const OutlineMasks& m) {
            Kernels().thresholdMasks(row, m.bright, m.dark, cols, level);
        },
        pool);
}
