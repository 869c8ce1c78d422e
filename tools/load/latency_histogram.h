// Latencies of many requests in bounded memory: exact below 1,024 µs, then
// within 1/512 of the value (about 0.2 %) up to an hour, as HdrHistogram
// keeps them; the smallest and largest values are kept exactly.
#pragma once

#include <cstdint>
#include <vector>

namespace orvek::load {

class LatencyHistogram {
public:
    LatencyHistogram();

    void Record(std::uint64_t microseconds);
    void Add(const LatencyHistogram& other);

    std::uint64_t count() const { return count_; }
    std::uint64_t min() const { return count_ == 0 ? 0 : min_; }
    std::uint64_t max() const { return max_; }
    double mean() const { return count_ == 0 ? 0.0 : static_cast<double>(sum_) / static_cast<double>(count_); }
    // The value at or below which `percent` of the values lie: the highest
    // value of its bucket, never above the largest recorded; 0 when empty.
    std::uint64_t Percentile(double percent) const;

private:
    static std::size_t Bucket(std::uint64_t microseconds);
    static std::uint64_t HighestOf(std::size_t bucket);

    std::vector<std::uint64_t> counts_;
    std::uint64_t count_ = 0, sum_ = 0, min_ = UINT64_MAX, max_ = 0;
};

}  // namespace orvek::load
