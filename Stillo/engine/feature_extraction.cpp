/*
 * ExtractFrameFeatures first block-averages the grey image in place and overwrites the frame's
 * size with the reduced one, then fills ppCurFeatures through one of two chains and packs the
 * result into the bit map. The regions chain normalises by the local mean, box-smooths, picks a
 * moment threshold and keeps the outline of the thresholded areas. The edges chain normalises into
 * a temporary image, detects edges into ppCurFeatures and thins them once. A failed chain clears
 * the packed map over the frame's full, unreduced size.
 */
#include "engine/feature_extraction.h"

#include "engine/bitmaps.h"
#include "engine/edges.h"
#include "engine/regions.h"

#include <cstdlib>
#include <cstring>

void ReduceImage(IMAGE2D image, uint16_t rows, uint16_t cols, int32_t factor,
                 const uint8_t* divTable) {
    if (factor < 1 || factor > 64) {
        std::exit(1);
    }
    if (factor == 1) {
        return;
    }
    const int32_t n = factor;
    // Row-major blocks: a block's target (r / N, c / N) always lies in a block already read.
    for (int32_t r = 0; r + n <= rows; r += n) {
        for (int32_t c = 0; c + n <= cols; c += n) {
            uint32_t sum = 0;
            for (int32_t i = 0; i < n; ++i) {
                const uint8_t* row = image[r + i];
                for (int32_t j = 0; j < n; ++j) {
                    sum += row[c + j];
                }
            }
            // The sum is at most 255 N N, so divTable needs that many plus one entries, for
            // example 1021 for N = 2.
            image[r / n][c / n] = divTable[sum];
        }
    }
}

void ThresholdToImage(IMAGE2D src, uint16_t rows, uint16_t cols, int32_t threshold, IMAGE2D dst) {
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* in = src[r];
        uint8_t* out = dst[r];
        for (int32_t c = 0; c < cols; ++c) {
            // A threshold of 0 or below gives all 255; above 255 it gives all 0.
            out[c] = in[c] < threshold ? 0 : 255;
        }
    }
}

namespace {

int ExtractRegions(MOSAIC_FRAME* frame, const MOSAIC_SETTINGS* settings, CEnginePool* pool) {
    const uint16_t rows = frame->nRows;
    const uint16_t cols = frame->nCols;
    IMAGE2D features = frame->ppCurFeatures;
    if (NormaliseLocalMean(frame->ppGreyRows, rows, cols, settings->nNormWindow, features, pool) ==
            0 ||
        BoxFilterInPlace(features, rows, cols, settings->nSmoothWindow, pool) == 0) {
        return 0;
    }
    // If no split is found, the threshold stays 256, and ThresholdRegionBoundaries then clears the
    // whole image.
    int32_t threshold = 256;
    ComputeMomentThreshold(features, rows, cols, &threshold, pool);
    return ThresholdRegionBoundaries(features, rows, cols, threshold, pool);
}

int ExtractEdges(MOSAIC_FRAME* frame, const MOSAIC_SETTINGS* settings, CEnginePool* pool) {
    const uint16_t rows = frame->nRows;
    const uint16_t cols = frame->nCols;
    const RowImage normalised(rows, cols);
    if (!normalised) {
        return 0;
    }
    if (NormaliseLocalMean(frame->ppGreyRows, rows, cols, settings->nNormWindow, normalised.get(),
                           pool) == 0 ||
        DetectEdges(normalised.get(), rows, cols, settings->nSmoothWindow,
                    static_cast<float>(settings->nEdgeThreshold), frame->ppCurFeatures,
                    pool) == 0) {
        return 0;
    }
    int percentRemoved = 0;
    int pixelCount = 0;
    ThinEdges(frame->ppCurFeatures, rows, cols, &percentRemoved, &pixelCount);
    // This is the count of set interior pixels before thinning, not after.
    frame->nCurEdgeCount = pixelCount;
    return 1;
}

// Leaves the frame's packed map empty: a frame whose extraction failed must not be matched
// with whatever the map held before.
void ClearPackedMap(MOSAIC_FRAME* frame, int32_t rows, int32_t cols) {
    for (int32_t r = 0; r < rows; ++r) {
        std::memset(frame->ppCurMask[r], 0, static_cast<size_t>(MaskRowBytes(cols)));
        frame->pCurCounts[r] = 0;
    }
}

} // namespace

int ExtractFrameFeatures(MOSAIC_FRAME* frame, MOSAIC_TABLES* tables, MOSAIC_SETTINGS* settings,
                         CEnginePool* pool) {
    // The sizes are kept because nRows and nCols are overwritten below, and the map must be
    // cleared at the full size.
    const int32_t fullRows = frame->nRows;
    const int32_t fullCols = frame->nCols;
    const int32_t n = settings->nReduction;
    if (n != 1) {
        ReduceImage(frame->ppGreyRows, frame->nRows, frame->nCols, n, tables->pReduceDiv);
    }
    // For example, 480 x 640 with n = 2 becomes 240 x 320; with n = 1 the size is unchanged.
    frame->nRows = static_cast<uint16_t>(frame->nRows / n);
    frame->nCols = static_cast<uint16_t>(frame->nCols / n);

    const int32_t mode = settings->nFeatureMode;
    int ok = 1;
    switch (mode) {
    case kFeatureRegions:
        ok = ExtractRegions(frame, settings, pool);
        break;
    case kFeatureEdges:
        ok = ExtractEdges(frame, settings, pool);
        break;
    default:
        // Nothing is packed here, so ppCurMask and pCurCounts keep whatever they held.
        return 1;
    }
    if (ok == 0) {
        ClearPackedMap(frame, fullRows, fullCols);
        return 0;
    }
    PackBitRows(frame->ppCurFeatures, frame->nRows, frame->nCols, frame->ppCurMask,
                frame->pCurCounts, &frame->nMaskRows, &frame->nMaskWords, pool);
    return 1;
}
