/*
 * Drives one mosaic run over the engine. Init checks the trim window, size and format, releases
 * the previous run, and builds the pool and the frame, canvas and table buffers. For each frame,
 * AddFrame copies the window into colour and grey rows and extracts features, and Compose
 * registers and paints. NextFrame moves the current features into the previous slot and clears the
 * current ones, so it belongs between one frame's Compose and the next AddFrame. m_bReady and
 * m_bFeaturesFailed gate every later call; Save and CopyCanvas32 read the canvas.
 */
#include "Mosaicer.h"

#include "FrameBuffer.h"
#include "MosaicDefaults.h"
#include "engine/canvas_mutex.h"
#include "engine/engine_pool.h"
#include "engine/feature_extraction.h"
#include "engine/frame_copy.h"
#include "engine/registration.h"
#include "tiler2/SaverApp.h"

#include <cstdlib>
#include <cstring>

// The program's one saving object, built before the program's own start-up code runs.
CSaverApp g_saverApp;

namespace {

// The smallest window the engine accepts: the search compares whole 16-pixel words, and the
// column bands leave a frame's top rows unpainted.
constexpr int kMinWorkCols = 16;
constexpr int kMinWorkRows = 6;
// Frame sizes are held in 16 bits.
constexpr int kMaxSide = 32767;
// Rows of a band of a plain row copy: fewer cost more to hand over than to copy.
constexpr int32_t kMinCopyRows = 16;

// The default case covers kPixelBgr24. Init turns away any format outside the three it names.
int BytesPerInputPixel(int pixelFormat) {
    switch (pixelFormat) {
    case kPixelBgrx32:
        return 4;
    case kPixel444:
        return 2;
    default:
        return 3;
    }
}

} // namespace

// Seeds the pending atomics from the defaults, so the first Init takes the defaults unless the
// interface has changed something.
CMosaicer::CMosaicer() {
    SetDefaults();
}

CMosaicer::~CMosaicer() {
    ReleaseRun();
}

// Leaves any run in hand alone; only the settings, the work size and the pending values are reset.
void CMosaicer::SetDefaults() {
    SetMosaicDefaults(m_settings);
    m_nWorkCols = kDefaultWorkCols;
    m_nWorkRows = kDefaultWorkRows;
    m_nPendingFeatureMode.store(m_settings.nFeatureMode);
    m_bPendingBlend.store(m_settings.bBlend);
    m_bPendingThickBrush.store(m_settings.bThickBrush);
}

// Runs at Init and at every AddFrame, so a change made during a run takes effect from the next
// frame.
void CMosaicer::ApplyUserSettings() {
    m_settings.nFeatureMode = m_nPendingFeatureMode.load();
    m_settings.bBlend = m_bPendingBlend.load();
    m_settings.bThickBrush = m_bPendingThickBrush.load();
}

int CMosaicer::EngineThreadCount() const {
    return m_pool ? m_pool->Threads() : 1;
}

// Frees with the current work size, so it must run before Init overwrites m_nWorkCols and
// m_nWorkRows. It also clears both flags, so a released run refuses every per-frame call.
void CMosaicer::ReleaseRun() {
    const MOSAIC_WORK_SIZE size = WorkSize();
    FreeMosaicBuffers(&m_settings, &m_canvas, &m_frame, &m_tables, &size);
    m_frame = MOSAIC_FRAME{};
    m_canvas = MOSAIC_PARAMS{};
    m_tables = MOSAIC_TABLES{};
    m_bReady = false;
    m_bFeaturesFailed = false;
}

int CMosaicer::Init(const char* prefix, int width, int height, int rowStart, int rowEnd,
                    int colStart, int colEnd, int frameCount, int pixelFormat) {
    ReleaseRun();
    ApplyUserSettings();

    // For example, width 720, height 576 and rows 0..575 give 576 rows, well above kMinWorkRows.
    const bool sizeOk = width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
    // The window's sizes in 64 bits: a hostile end below INT_MIN + start would overflow.
    const bool windowOk = rowStart >= 0 && colStart >= 0 && rowEnd < height && colEnd < width &&
                          int64_t{rowEnd} - rowStart + 1 >= kMinWorkRows &&
                          int64_t{colEnd} - colStart + 1 >= kMinWorkCols;
    const bool formatOk =
        pixelFormat == kPixelBgr24 || pixelFormat == kPixelBgrx32 || pixelFormat == kPixel444;
    // Transposed strips would overrun the upright buffers: only direction 0 is built.
    // A run of no frames has no last frame for Compose to find.
    if (!sizeOk || !windowOk || !formatOk || frameCount <= 0 || m_settings.nDirection != 0) {
        return 0;
    }

    m_nPixelFormat = pixelFormat;
    m_nRunFrames = frameCount;
    m_settings.nRowStart = rowStart;
    m_settings.nRowEnd = rowEnd;
    m_settings.nColStart = colStart;
    m_settings.nColEnd = colEnd;
    m_settings.nPixelFormat = pixelFormat;
    // A 32-bit input is stored three bytes a pixel like BGR24; only 444 keeps two.
    m_canvas.nBytesPerPixel = pixelFormat == kPixel444 ? 2 : 3;

    // Zeroing first and copying at most size - 1 bytes keeps a terminator. A longer prefix is cut
    // short, and a null prefix leaves it empty.
    std::memset(m_settings.szStripPrefix, 0, sizeof m_settings.szStripPrefix);
    if (prefix != nullptr) {
        std::strncpy(m_settings.szStripPrefix, prefix, sizeof m_settings.szStripPrefix - 1);
    }

    m_nInputHeight = height;
    m_nInputWidth = width;
    // Bounds are inclusive: rows 10..489 give 480 rows.
    m_nWorkRows = rowEnd - rowStart + 1;
    m_nWorkCols = colEnd - colStart + 1;
    // The pool outlives runs and is rebuilt only when the thread count or the band size differs.
    const int threads = EngineThreads(m_nEngineThreads);
    if (!m_pool || m_pool->Threads() != threads || m_pool->MinBandPixels() != m_nBandPixels) {
        m_pool = std::make_unique<CEnginePool>(threads, m_nBandPixels);
    }

    const MOSAIC_WORK_SIZE size = WorkSize();
    // m_bReady is already false from ReleaseRun, so a failed build leaves the run unusable.
    if (InitMosaicBuffers(&m_settings, &m_canvas, &m_frame, &m_tables, &size) == 0) {
        m_frame = MOSAIC_FRAME{};
        m_canvas = MOSAIC_PARAMS{};
        m_tables = MOSAIC_TABLES{};
        return 0;
    }
    m_frame.nPosX = 0;
    m_frame.nPosY = 0;
    // Both fit in 16 bits, since the sides were checked against kMaxSide.
    m_frame.nRows = static_cast<uint16_t>(m_nWorkRows);
    m_frame.nCols = static_cast<uint16_t>(m_nWorkCols);
    m_bReady = true;
    return 1;
}

size_t CMosaicer::RequiredFrameBytes() const {
    return framebuffer::Bytes(m_nInputWidth, m_nInputHeight, BytesPerInputPixel(m_nPixelFormat));
}

int CMosaicer::AddFrame(const uint8_t* frameBits, size_t bufferBytes) {
    if (!m_bReady) {
        return 0;
    }
    // Flagging the failure makes the next Compose return kComposeFailed.
    if (frameBits == nullptr || bufferBytes < RequiredFrameBytes()) {
        // The frame is lost: registering the stale one would misplace everything after it.
        m_bFeaturesFailed = true;
        return 0;
    }
    ApplyUserSettings();

    const int b = BytesPerInputPixel(m_nPixelFormat);
    const int rowStart = m_settings.nRowStart;
    const int colStart = m_settings.nColStart;
    const size_t pitch = framebuffer::Pitch(m_nInputWidth, b);

    // Each band writes only its own rows i, so bands never touch the same row.
    ForRowBands(
        m_pool.get(), m_nWorkRows, m_nWorkCols, kMinCopyRows, kRowWiseBandsPerThread,
        [&](int32_t first, int32_t end) {
            for (int i = first; i < end; ++i) {
                // Window row i is picture row rowStart + i counted from the bottom, and the column
                // offset is colStart * b bytes (colStart 8 at 3 bytes gives 24).
                const uint8_t* src =
                    frameBits + pitch * framebuffer::RowFromBottom(m_nInputHeight, rowStart + i) +
                    static_cast<size_t>(colStart) * b;
                if (m_nPixelFormat == kPixel444) {
                    Copy444Row(src, m_nWorkCols, m_frame.ppColourRows[i], m_frame.ppGreyRows[i]);
                } else {
                    CopyBgrRow(src, m_nWorkCols, b, m_frame.ppColourRows[i], m_frame.ppGreyRows[i]);
                }
            }
        });
    m_frame.pInputFrame = frameBits;
    // A frame without its features must not reach registration: Compose reports it.
    m_bFeaturesFailed = ExtractFrameFeatures(&m_frame, &m_tables, &m_settings, m_pool.get()) == 0;
    return m_bFeaturesFailed ? 0 : 1;
}

int CMosaicer::NextFrame() {
    if (!m_bReady) {
        return 0;
    }
    // The reduced sizes use integer division: 480 rows at reduction 2 give 240.
    const int reduction = m_settings.nReduction;
    m_frame.nRows = static_cast<uint16_t>(m_settings.nRowEnd - m_settings.nRowStart + 1);
    m_frame.nCols = static_cast<uint16_t>(m_settings.nColEnd - m_settings.nColStart + 1);
    m_frame.nReducedRows = static_cast<int16_t>(m_frame.nRows / reduction);
    m_frame.nReducedCols = static_cast<int16_t>(m_frame.nCols / reduction);

    const size_t featureBytes = static_cast<size_t>(m_frame.nReducedCols);
    // Two bytes for each whole 16 reduced columns: 360 columns give 22 words, or 44 bytes.
    const size_t maskBytes = static_cast<size_t>(m_frame.nReducedCols / 16) * 2;
    ForRowBands(m_pool.get(), m_frame.nReducedRows, m_frame.nReducedCols, kMinCopyRows,
                kRowWiseBandsPerThread, [&](int32_t first, int32_t end) {
                    for (int r = first; r < end; ++r) {
                        std::memcpy(m_frame.ppPrevFeatures[r], m_frame.ppCurFeatures[r],
                                    featureBytes);
                        std::memset(m_frame.ppCurFeatures[r], 0, featureBytes);
                        std::memcpy(m_frame.ppPrevMask[r], m_frame.ppCurMask[r], maskBytes);
                        m_frame.pPrevCounts[r] = m_frame.pCurCounts[r];
                    }
                });
    // The previous frame's features, masks, counts and edge count now all describe the frame just
    // composed.
    m_frame.nPrevEdgeCount = m_frame.nCurEdgeCount;
    return 1;
}

int CMosaicer::Compose(int frameIndex, bool bLastFrame) {
    if (!m_bReady || m_bFeaturesFailed) {
        return kComposeFailed;
    }
    // With the thin brush, only the run's final frame carries its strip to the edge. For a run of
    // 100 frames that is frameIndex 99, or any frame flagged bLastFrame.
    if (m_settings.bThickBrush == 0) {
        m_settings.fBrushFactor = 0.0f;
        m_frame.bExtendStrip = bLastFrame || frameIndex >= m_nRunFrames - 1 ? 1 : 0;
    } else {
        // The first registered frame is painted whole, every later one from its centre band
        // to its edge.
        m_settings.fBrushFactor = frameIndex == 1 ? 1.0f : 0.0f;
        m_frame.bExtendStrip = 1;
    }
    // The engine reads the work size from the frame record on each call.
    m_frame.nWorkCols = m_nWorkCols;
    m_frame.nWorkRows = m_nWorkRows;
    const int result =
        RegisterFrame(&m_canvas, &m_frame, &m_settings, &m_tables, frameIndex, m_pool.get());
    // kRegisterFailed becomes kComposeFailed, any other non-zero result becomes 1 (a strip
    // completed), and 0 stays 0.
    return result == kRegisterFailed ? kComposeFailed : (result != 0 ? 1 : 0);
}

// Without a ready run nothing reaches the saver, and the result is 0.
int CMosaicer::Save(int x, int y, int width, int height, int quality, char* path) {
    if (!m_bReady) {
        return 0;
    }
    return g_saverApp.Save(&m_canvas, x, y, width, height, quality, path);
}

uint8_t* CMosaicer::CopyCanvas32() {
    // A 444 canvas, two bytes a pixel, has no 32-bit copy, so the result is null.
    if (!m_bReady || m_canvas.nBytesPerPixel != 3) {
        return nullptr;
    }
    // The canvas mutex is held for the whole copy, so the rows are not repainted partway through.
    std::lock_guard<std::recursive_mutex> lock(g_hCanvasMutex);
    const size_t rows = static_cast<size_t>(m_canvas.nRows);
    const size_t cols = static_cast<size_t>(m_canvas.nCols);
    // calloc zeroes the block, so each pixel's fourth byte stays 0. A 1000 x 2000 canvas takes
    // 8,000,000 bytes.
    auto* block = static_cast<uint8_t*>(std::calloc(rows * cols, 4));
    if (block == nullptr) {
        return nullptr;
    }
    // Copies whichever canvas rows CurrentCanvasRows picks, three bytes into each four-byte slot.
    uint8_t** canvasRows = CurrentCanvasRows(m_canvas);
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* src = canvasRows[r];
        uint8_t* dst = block + r * cols * 4;
        for (size_t k = 0; k < cols; ++k) {
            std::memcpy(dst + 4 * k, src + 3 * k, 3);
        }
    }
    return block;
}
