// Packs one file once into a ZIP encrypted with the archive password, as a
// packed send does, for measuring the packing from outside beside 7-Zip:
//   vusk-pack-once FILE FOLDER
// The ZIP is FOLDER/NAME.zip (replaced when there). Prints its size.
#include <cstdio>

#include "archive/zip_packer.h"
#include "defaults.h"
#include "workflow/workflow_texts.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: vusk-pack-once FILE FOLDER\n", stderr);
    return 2;
  }
  const auto packed = vusk::archive::packIntoEncryptedZip(argv[1], vusk::workflow::texts::kArchivePassword, argv[2],
                                                          vusk::defaults::kFileSizeLimit);
  if (packed.kind != vusk::archive::PackOutcome::Kind::packed) {
    std::fprintf(stderr, "not packed (outcome %d)\n", static_cast<int>(packed.kind));
    return 1;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(packed.zipBytes));
  return 0;
}
