// The cost of a client TLS context before any handshake: the transport's
// (`makeClientTlsContext` with no CA file, which names the system's hashed
// folder) against OpenSSL's default places (SSL_CTX_set_default_verify_paths,
// which also parses the whole bundle file). Both read the store that
// SSL_CERT_DIR and SSL_CERT_FILE name, as bench/compare.py sets them.
#include <benchmark/benchmark.h>
#include <openssl/ssl.h>

#include <string>

#include "mail/net/tls_context.h"

namespace {

void transportContext(benchmark::State& state) {
  for (auto _ : state) {
    std::string error;
    const vusk::mail::SslContextPtr context = vusk::mail::makeClientTlsContext("", error);
    if (!context) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(context.get());
  }
}
BENCHMARK(transportContext)->Unit(benchmark::kMillisecond);

void opensslDefaultPaths(benchmark::State& state) {
  for (auto _ : state) {
    const vusk::mail::SslContextPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context || SSL_CTX_set_default_verify_paths(context.get()) != 1) state.SkipWithError("no context");
    benchmark::DoNotOptimize(context.get());
  }
}
BENCHMARK(opensslDefaultPaths)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
