#include "engine/engine_pool.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Looks a thread takes at a flag before it sleeps on it, some tens of microseconds: the gaps
// between the jobs of one frame are shorter, and a thread that is still looking starts the next
// job without the system's wake-up; between frames it soon sleeps, leaving the processor to the
// video source and to other programs.
constexpr int kLooksBeforeSleep = 500;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Looks at done() up to kLooksBeforeSleep times; whether it came true.
template <class Done> bool LookAWhile(Done done) {
    for (int i = 0; i < kLooksBeforeSleep; ++i) {
        if (done()) {
            return true;
        }
        Pause();
    }
    return done();
}

} // namespace

int ProcessorsAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return std::max(1, CPU_COUNT(&set));
}

int EngineThreads(int requested) {
    if (const char* forced = std::getenv("STILLO_ENGINE_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(forced, &end, 10);
        if (end != forced && *end == '\0' && n >= 1) {
            return static_cast<int>(std::min<long>(n, kMaxEngineThreads));
        }
    }
    const int n = requested >= 1 ? requested : ProcessorsAvailable();
    return std::clamp(n, 1, kMaxEngineThreads);
}

CEnginePool::CEnginePool(int threads, int32_t minBandPixels)
    : m_nThreads(std::clamp(threads, 1, kMaxEngineThreads)),
      m_nMinBandPixels(std::max(minBandPixels, 1)) {
    m_workers.reserve(static_cast<size_t>(m_nThreads - 1));
    for (int i = 1; i < m_nThreads; ++i) {
        m_workers.emplace_back([this](const std::stop_token& stop) { WorkerLoop(stop); });
    }
}

CEnginePool::~CEnginePool() {
    for (std::jthread& worker : m_workers) {
        worker.request_stop();
    }
    m_wake.notify_all();
    m_workers.clear(); // joins
}

void CEnginePool::Dispatch(int count, Job job, void* context) {
    uint32_t generation = 0;
    bool sleepers = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        generation = ++m_nGeneration;
        m_nCount = count;
        m_job = job;
        m_context = context;
        m_nFinished.store(0);
        m_nTicket.store(uint64_t{generation} << 32);
        m_nPublished.store(generation);
        sleepers = m_nSleeping > 0;
    }
    if (sleepers) {
        m_wake.notify_all();
    }
    TakeParts(generation, count, job, context);
    if (LookAWhile([&] { return m_nFinished.load() == count; })) {
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bCallerSleeping = true;
    m_done.wait(lock, [&] { return m_nFinished.load() == count; });
    m_bCallerSleeping = false;
}

void CEnginePool::TakeParts(uint32_t generation, int count, Job job, void* context) {
    uint64_t ticket = m_nTicket.load();
    for (;;) {
        const auto part = static_cast<uint32_t>(ticket);
        if (static_cast<uint32_t>(ticket >> 32) != generation ||
            part >= static_cast<uint32_t>(count)) {
            return;
        }
        if (!m_nTicket.compare_exchange_weak(ticket, ticket + 1)) {
            continue;
        }
        job(context, static_cast<int>(part));
        if (m_nFinished.fetch_add(1) + 1 == count) {
            // Under the mutex, so a caller on its way to sleep cannot miss the notice.
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bCallerSleeping) {
                m_done.notify_all();
            }
        }
        ticket = m_nTicket.load();
    }
}

void CEnginePool::WorkerLoop(const std::stop_token& stop) {
    uint32_t seen = 0;
    for (;;) {
        uint32_t generation = 0;
        int count = 0;
        Job job = nullptr;
        void* context = nullptr;
        LookAWhile([&] { return m_nPublished.load() != seen || stop.stop_requested(); });
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_nSleeping;
            const bool woken = m_wake.wait(lock, stop, [&] { return m_nGeneration != seen; });
            --m_nSleeping;
            if (!woken) {
                return;
            }
            seen = generation = m_nGeneration;
            count = m_nCount;
            job = m_job;
            context = m_context;
        }
        TakeParts(generation, count, job, context);
    }
}
