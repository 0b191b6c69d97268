// Base64 throughput on a 20 MB buffer: the transport's line-mode encoder
// against OpenSSL's EVP_EncodeBlock (no line breaks) and against memcpy as
// the ceiling of touching the bytes at all.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>

#include "mail/mime/base64.h"

namespace {

constexpr std::size_t kInputBytes = 20'000'000;

const std::string& input() {
  static const std::string bytes = [] {
    std::string data(kInputBytes, '\0');
    std::mt19937_64 generator(42);
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
      const auto value = generator();
      std::memcpy(&data[i], &value, 8);
    }
    return data;
  }();
  return bytes;
}

void lineModeEncoder(benchmark::State& state) {
  const std::string& data = input();
  for (auto _ : state) {
    std::string encoded = vusk::mail::base64Encode(data, true);
    benchmark::DoNotOptimize(encoded.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void opensslEncodeBlock(benchmark::State& state) {
  const std::string& data = input();
  for (auto _ : state) {
    // Allocated per round like the encoder's result, so both pay the same.
    std::string encoded(4 * ((data.size() + 2) / 3) + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    benchmark::DoNotOptimize(encoded.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void memcpyCeiling(benchmark::State& state) {
  const std::string& data = input();
  for (auto _ : state) {
    std::string copy(data.size(), '\0');
    std::memcpy(copy.data(), data.data(), data.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

BENCHMARK(lineModeEncoder)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(opensslEncodeBlock)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(memcpyCeiling)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
