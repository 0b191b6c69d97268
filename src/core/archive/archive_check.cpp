#include "archive/archive_check.h"

#include <variant>

#include "archive/archive_format.h"
#include "archive/byte_source.h"
#include "archive/check_reader.h"
#include "archive/rar4_check.h"
#include "archive/rar5_check.h"
#include "archive/sevenzip_check.h"
#include "archive/zip_check.h"
#include "platform/native_path.h"

namespace vusk::archive {
namespace {

using Kind = ArchiveFinding::Kind;

ArchiveFinding checkSource(ByteSource& source, std::string_view password, const CheckBudget& budget) {
  CheckReader reader(source, budget);
  ArchiveFinding finding;
  finding.format = recogniseFormat(reader);
  if (reader.stopped()) {
    // Only a failed read or the budget stop the recognition; a tail that
    // holds no ZIP end record is just no archive.
    finding.kind = *reader.stopped() == Kind::damaged ? Kind::notAnArchive : *reader.stopped();
    finding.format = ArchiveFormat::none;
  } else {
    switch (finding.format) {
      case ArchiveFormat::zip:
        finding.kind = checkZip(reader, password);
        break;
      case ArchiveFormat::sevenZip:
        finding.kind = checkSevenZip(reader, password);
        break;
      case ArchiveFormat::rar5:
        finding.kind = checkRar5(reader, password);
        break;
      case ArchiveFormat::rar4:
        finding.kind = checkRar4(reader, password);
        break;
      case ArchiveFormat::none:
        finding.kind = Kind::notAnArchive;
        break;
    }
  }
  finding.bytesRead = reader.bytesRead();
  return finding;
}

}  // namespace

ArchiveFinding checkArchive(const std::string& path, std::string_view password, const CheckBudget& budget) {
  auto opened = platform::RandomAccessFile::open(platform::pathFromUtf8(path));
  if (!std::holds_alternative<platform::RandomAccessFile>(opened)) return ArchiveFinding{};
  FileSource source(std::move(std::get<platform::RandomAccessFile>(opened)));
  return checkSource(source, password, budget);
}

ArchiveFinding checkArchiveBytes(std::string_view bytes, std::string_view password, const CheckBudget& budget) {
  MemorySource source(bytes);
  return checkSource(source, password, budget);
}

}  // namespace vusk::archive
