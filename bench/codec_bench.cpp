#include <benchmark/benchmark.h>
#include <openssl/md5.h>

#include <string>
#include <vector>

#include "codec/codec.h"

namespace {

std::vector<unsigned char> Bytes(std::size_t n) {
    std::vector<unsigned char> data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
    return data;
}

void BM_Md5HexDigest(benchmark::State& state) {
    const auto data = Bytes(static_cast<std::size_t>(state.range(0)));
    char out[33];
    for (auto _ : state) {
        orvek::Md5HexDigest(data.data(), static_cast<std::uint32_t>(data.size()), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5HexDigest)->Arg(64)->Arg(4096);

// OpenSSL's one-shot MD5 (its assembly transform), plus the same hex
// formatting, so both sides do the same work.
void BM_OpenSslMd5(benchmark::State& state) {
    const auto data = Bytes(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[MD5_DIGEST_LENGTH];
    char out[33];
    static const char kHex[] = "0123456789abcdef";
    for (auto _ : state) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        MD5(data.data(), data.size(), digest);
#pragma GCC diagnostic pop
        for (int i = 0; i < MD5_DIGEST_LENGTH; ++i) {
            out[2 * i] = kHex[digest[i] >> 4];
            out[2 * i + 1] = kHex[digest[i] & 15];
        }
        out[32] = 0;
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OpenSslMd5)->Arg(64)->Arg(4096);

// A 2.7 KB signed payload of mixed GBK and markup: a long request, whose
// every byte may become three.
void BM_FormUrlEncode(benchmark::State& state) {
    std::string text;
    while (text.size() < 2700) text += "<TRACKPLACE>\xC9\xCF\xBA\xA3</TRACKPLACE>\r\n<NUM>EM0123456789CN</NUM>\r\n";
    text.resize(2700);
    std::vector<char> out(3 * text.size() + 1);
    for (auto _ : state) {
        orvek::FormUrlEncode(text.c_str(), out.data(), static_cast<std::int32_t>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FormUrlEncode);

// The payload conversions of a signed request, on a text of markup and
// Chinese; Arg(1) puts a stray byte in each line, so the converter's
// replacement path runs too.
std::string MixedPayload(bool malformed) {
    std::string line = "<TRACKPLACE>\xC9\xCF\xBA\xA3</TRACKPLACE>\r\n<NUM>EM0123456789CN</NUM>\r\n";
    if (malformed) line += "\xFF\xAA\xA1";
    std::string text;
    while (text.size() < 4000) text += line;
    return text;
}

void BM_GbkToUtf8(benchmark::State& state) {
    const std::string text = MixedPayload(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(orvek::GbkToUtf8Text(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_GbkToUtf8)->Arg(0)->Arg(1);

void BM_Utf8ToGbk(benchmark::State& state) {
    const std::string text = orvek::GbkToUtf8Text(MixedPayload(state.range(0) != 0));
    for (auto _ : state) benchmark::DoNotOptimize(orvek::Utf8ToGbkText(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Utf8ToGbk)->Arg(0)->Arg(1);

}  // namespace
