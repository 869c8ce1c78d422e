#include "load/latency_histogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orvek::load {
namespace {

// Values below kExact have a bucket each; above, every power of two from
// kExact up is cut into kSubBuckets equal parts.
constexpr std::uint64_t kExact = 1024;
constexpr std::uint64_t kSubBuckets = 512;
constexpr std::uint64_t kLargest = 3'600'000'000ull;  // an hour, in microseconds
constexpr int kExactBits = 10;                       // log2(kExact)

}  // namespace

LatencyHistogram::LatencyHistogram() : counts_(Bucket(kLargest) + 1, 0) {}

std::size_t LatencyHistogram::Bucket(std::uint64_t value) {
    value = std::min(value, kLargest);
    if (value < kExact) return static_cast<std::size_t>(value);
    // value lies in [2^p, 2^(p+1)), p >= kExactBits; that range's parts are 2^(p-9) wide.
    const int power = std::bit_width(value) - 1;
    const int shift = power - 9;
    const std::uint64_t part = (value >> shift) - kSubBuckets;  // 0 .. 511
    return static_cast<std::size_t>(kExact + static_cast<std::uint64_t>(power - kExactBits) * kSubBuckets + part);
}

std::uint64_t LatencyHistogram::HighestOf(std::size_t bucket) {
    if (bucket < kExact) return bucket;
    const std::uint64_t above = bucket - kExact;
    const int power = static_cast<int>(above / kSubBuckets) + kExactBits;
    const int shift = power - 9;
    const std::uint64_t part = above % kSubBuckets;
    return ((kSubBuckets + part + 1) << shift) - 1;
}

void LatencyHistogram::Record(std::uint64_t microseconds) {
    ++counts_[Bucket(microseconds)];
    ++count_;
    sum_ += microseconds;
    min_ = std::min(min_, microseconds);
    max_ = std::max(max_, microseconds);
}

void LatencyHistogram::Add(const LatencyHistogram& other) {
    for (std::size_t i = 0; i < counts_.size(); ++i) counts_[i] += other.counts_[i];
    count_ += other.count_;
    sum_ += other.sum_;
    min_ = std::min(min_, other.min_);
    max_ = std::max(max_, other.max_);
}

std::uint64_t LatencyHistogram::Percentile(double percent) const {
    if (count_ == 0) return 0;
    const double wanted = std::ceil(static_cast<double>(count_) * std::clamp(percent, 0.0, 100.0) / 100.0);
    const std::uint64_t rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(wanted));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        seen += counts_[i];
        // The top bucket holds everything beyond the range: its highest is the largest value.
        if (seen >= rank) return i + 1 == counts_.size() ? max_ : std::clamp(HighestOf(i), min(), max_);
    }
    return max_;
}

}  // namespace orvek::load
