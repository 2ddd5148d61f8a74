// The threads a mosaic run spreads each frame's work over, and the bands of rows that work is
// cut into. Every banded routine gives the same bits whatever the number of bands: a band
// reads what the whole-image routine would read and writes only its own rows.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

// The processors this process may run on, at least 1.
int ProcessorsAvailable();

// The threads a run uses: STILLO_ENGINE_THREADS when it holds a number of at least 1 (1 forces
// the single-threaded engine, for comparisons), else `requested` when at least 1, else one for
// every processor the process may use, at most kMaxEngineThreads.
constexpr int kMaxEngineThreads = 16;
int EngineThreads(int requested);

// Pixels a band should at least hold by default: handing a band to a thread that sleeps costs
// some hundreds of microseconds on a shared or virtual machine, as much as a pass over half a
// million pixels, so frames below about that size are done in one piece.
constexpr int32_t kMinBandPixels = 1 << 19;

// A fixed set of threads that runs jobs of numbered parts; the calling thread takes parts too,
// so one part runs on the caller alone and a pool of one thread starts no thread at all.
class CEnginePool {
public:
    explicit CEnginePool(int threads, int32_t minBandPixels = kMinBandPixels);
    ~CEnginePool();
    CEnginePool(const CEnginePool&) = delete;
    CEnginePool& operator=(const CEnginePool&) = delete;

    int Threads() const { return m_nThreads; }
    int32_t MinBandPixels() const { return m_nMinBandPixels; }

    // Runs part(i) for i = 0 .. count - 1, each once, and returns when all have run. Parts run
    // in any order and at the same time: each must touch only what is its own. One thread at a
    // time gives the pool its jobs, and a part never gives it one.
    template <class Part> void ForEach(int count, Part&& part) {
        if (count <= 0) {
            return;
        }
        if (count == 1 || m_workers.empty()) {
            for (int i = 0; i < count; ++i) {
                part(i);
            }
            return;
        }
        Dispatch(
            count, [](void* context, int i) { (*static_cast<Part*>(context))(i); }, &part);
    }

private:
    using Job = void (*)(void* context, int part);
    void Dispatch(int count, Job job, void* context);
    void WorkerLoop(const std::stop_token& stop);
    // Takes parts of job `generation` until none is left or another job has begun.
    void TakeParts(uint32_t generation, int count, Job job, void* context);

    int m_nThreads = 1;
    int32_t m_nMinBandPixels = kMinBandPixels;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable m_done;
    // The job in hand, read under the mutex; m_nPublished is its generation for threads that
    // look without the mutex while they wait a moment for the next job.
    uint32_t m_nGeneration = 0;
    std::atomic<uint32_t> m_nPublished{0};
    // Threads asleep waiting for a job, and whether the caller sleeps waiting for its end:
    // only a sleeper needs a notice.
    int m_nSleeping = 0;
    bool m_bCallerSleeping = false;
    int m_nCount = 0;
    Job m_job = nullptr;
    void* m_context = nullptr;
    // The job's generation (high half) and its next part (low half): a thread that took an
    // older job's details can never take a part of a newer one.
    std::atomic<uint64_t> m_nTicket{0};
    std::atomic<int> m_nFinished{0};
    std::vector<std::jthread> m_workers;
};

// Rows first .. end - 1 of an image: band `index` of `bands` nearly equal bands.
struct ROW_BAND {
    int32_t first;
    int32_t end;
};
inline ROW_BAND RowBand(int32_t rows, int32_t bands, int32_t index) {
    return {static_cast<int32_t>(int64_t{rows} * index / bands),
            static_cast<int32_t>(int64_t{rows} * (index + 1) / bands)};
}

// How many bands of at least minRows rows of cols pixels, and of the pool's least pixels, an
// image of `rows` rows is cut into: up to perThread a thread (more bands than threads let the
// threads that are running take over the bands of one the system has put aside), one when
// there is no pool.
inline int32_t BandCount(const CEnginePool* pool, int32_t rows, int32_t cols, int32_t minRows,
                         int32_t perThread = 1) {
    if (pool == nullptr || rows <= 0) {
        return 1;
    }
    const int64_t width = cols > 0 ? cols : 1;
    const int64_t least = std::max<int64_t>(std::max<int32_t>(minRows, 1),
                                            (int64_t{pool->MinBandPixels()} + width - 1) / width);
    const auto most = static_cast<int32_t>(rows / least);
    const int32_t bands = pool->Threads() * perThread;
    return most < 1 ? 1 : (most < bands ? most : bands);
}

// band(index, first, end) for every band of the image's rows, spread over the pool (in turn
// without one); `bands` is BandCount's.
template <class Band>
void ForRowBandsIndexed(CEnginePool* pool, int32_t rows, int32_t bands, Band&& band) {
    if (bands == 1) {
        band(0, int32_t{0}, rows);
        return;
    }
    pool->ForEach(bands, [&](int i) {
        const ROW_BAND b = RowBand(rows, bands, i);
        band(i, b.first, b.end);
    });
}

// band(first, end) for every band of the image's rows of cols pixels.
template <class Band>
void ForRowBands(CEnginePool* pool, int32_t rows, int32_t cols, int32_t minRows, int32_t perThread,
                 Band&& band) {
    ForRowBandsIndexed(pool, rows, BandCount(pool, rows, cols, minRows, perThread),
                       [&](int, int32_t first, int32_t end) { band(first, end); });
}

// Bands a thread for work whose rows need nothing of their neighbours: small bands cost
// nothing to start.
constexpr int32_t kRowWiseBandsPerThread = 4;
// Bands a thread for work over a window of rows, which each band starts afresh.
constexpr int32_t kWindowedBandsPerThread = 2;
