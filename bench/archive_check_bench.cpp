// The archive check on one file, as Browse runs it: the time of each check
// and the bytes it read of the file, as JSON for bench/compare.py.
//   vusk-archive-check-bench FILE ROUNDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive_check.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vusk-archive-check-bench FILE ROUNDS\n");
    return 2;
  }
  const std::string path = argv[1];
  const int rounds = std::max(1, std::atoi(argv[2]));
  std::vector<double> milliseconds;
  vusk::archive::ArchiveFinding finding;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    finding = vusk::archive::checkArchive(path, "qelmo");
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    milliseconds.push_back(took.count());
  }
  std::sort(milliseconds.begin(), milliseconds.end());
  std::printf("{\"rounds\": %d, \"median_ms\": %.3f, \"fastest_ms\": %.3f, \"slowest_ms\": %.3f, "
              "\"bytes_read\": %llu, \"kind\": %d}\n",
              rounds, milliseconds[milliseconds.size() / 2], milliseconds.front(), milliseconds.back(),
              static_cast<unsigned long long>(finding.bytesRead), static_cast<int>(finding.kind));
  return finding.kind == vusk::archive::ArchiveFinding::Kind::openedByPassword ? 0 : 1;
}
