// Traffic counters: per direction eight 512 ms buckets of cumulative byte
// counts, written from several threads.
#include <atomic>
#include <mutex>

#include "base/rtl/rtlassert.h"
#include "base/rtl/time.h"
#include "net/msg/msgconn.h"

namespace {

constexpr uint32_t BUCKETS = 8;
// Clearing the low nine bits rounds a time down to a multiple of 512, so 1300 becomes 1024.
constexpr uint32_t BUCKET_TIME_MASK = ~(uint32_t)511;
constexpr uint32_t RATE_MAX_AGE_MS = 4096;

struct Bucket {
    std::atomic<uint32_t> time{0};
    std::atomic<uint32_t> bytes{0};
};

struct Table {
    std::atomic<uint32_t> index{0};
    Bucket buckets[BUCKETS];
};

Table s_tables[2];
std::mutex s_lock;

uint32_t BucketTime() {
    return TimeGetReal() & BUCKET_TIME_MASK;
}

}  // namespace

void MsgPerfCount(uint32_t counter, uint32_t bytes) {
    ASSERT(counter < 2);
    Table& table = s_tables[counter];
    const uint32_t now = BucketTime();
    if (table.buckets[table.index.load()].time.load() != now) {
        std::lock_guard<std::mutex> guard(s_lock);
        const uint32_t index = table.index.load();
        const uint32_t next = (index + 1) % BUCKETS;
        // Tested again under the lock, because another thread may have advanced the table since
        // the first look.
        if (table.buckets[index].time.load() != now && table.buckets[next].time.load() != now) {
            // The new bucket carries the running total on, and index moves last, so a thread that
            // follows it finds a bucket already filled in.
            table.buckets[next].bytes.store(table.buckets[index].bytes.load());
            table.buckets[next].time.store(now);
            table.index.store(next);
        }
    }
    table.buckets[table.index.load()].bytes.fetch_add(bytes);
}

uint32_t MsgPerfGetRate(uint32_t counter) {
    ASSERTMSG(counter < 2, "counter < arrsize(s_tables)");
    if (counter >= 2)
        return 0;
    const Table& table = s_tables[counter];
    std::lock_guard<std::mutex> guard(s_lock);
    const uint32_t now = BucketTime();
    const uint32_t index = table.index.load();
    const uint32_t current = table.buckets[index].bytes.load();
    // The slot after the current one is the oldest, so the first bucket young enough gives the
    // longest window.
    for (uint32_t k = 1; k < BUCKETS; ++k) {
        const Bucket& bucket = table.buckets[(index + k) % BUCKETS];
        const uint32_t age = now - bucket.time.load();
        if (age > RATE_MAX_AGE_MS)
            continue;
        if (!age)
            return 0;
        // The unsigned difference survives a wrapped total, and 64 bits hold the product: 7168
        // bytes over 3584 ms give 2000 per second.
        return (uint32_t)((uint64_t)(current - bucket.bytes.load()) * 1000 / age);
    }
    return 0;
}
