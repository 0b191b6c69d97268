// The chosen file as it goes into the mail: as it is, or packed into a ZIP
// encrypted with the archive password.
#include "workflow/file_packing.h"

#include "archive/zip_packer.h"
#include "defaults.h"
#include "platform/native_path.h"
#include "platform/private_folder.h"
#include "workflow/workflow_texts.h"

namespace vusk::workflow {

bool asksBeforeTaking(const archive::ArchiveFinding& finding) {
  using Kind = archive::ArchiveFinding::Kind;
  return finding.kind != Kind::openedByPassword && finding.kind != Kind::passwordUnchecked &&
         finding.kind != Kind::unreadable;
}

Status acceptedStatus(const archive::ArchiveFinding& finding, FileForm form) {
  if (form == FileForm::packed) return Status::fileWillBePacked;
  switch (finding.kind) {
    case archive::ArchiveFinding::Kind::openedByPassword:
      return Status::fileAccepted;
    case archive::ArchiveFinding::Kind::passwordUnchecked:
      return Status::filePasswordUnchecked;
    default:
      return Status::fileTakenAsIs;
  }
}

PackedSize packedSizeOf(const std::string& path, std::uint64_t fileBytes) {
  const auto name = platform::utf8Of(platform::pathFromUtf8(path).filename());
  const std::uint64_t bound = archive::packedSizeBound(fileBytes, name.size());
  if (bound < static_cast<std::uint64_t>(defaults::kFileSizeLimit)) return {bound, std::nullopt};
  const auto folder = platform::PrivateFolder::create();
  if (!folder) return {0, Status::packFailed};
  const auto packed =
      archive::packIntoEncryptedZip(path, texts::kArchivePassword, folder->path(), defaults::kFileSizeLimit);
  switch (packed.kind) {
    case archive::PackOutcome::Kind::packed:
      return {packed.zipBytes, std::nullopt};
    case archive::PackOutcome::Kind::tooLarge:
      return {0, Status::packedTooLarge};
    case archive::PackOutcome::Kind::sourceUnreadable:
    case archive::PackOutcome::Kind::sourceChanged:
      return {0, Status::fileCheckFailed};
    case archive::PackOutcome::Kind::writeFailed:
      break;
  }
  return {0, Status::packFailed};
}

SentFile fileToSend(const std::string& path, FileForm form, const std::string& folder) {
  if (form == FileForm::asChosen) return {path, std::nullopt};
  const auto packed = archive::packIntoEncryptedZip(path, texts::kArchivePassword, folder, defaults::kFileSizeLimit);
  switch (packed.kind) {
    case archive::PackOutcome::Kind::packed:
      return {packed.zipPath, std::nullopt};
    case archive::PackOutcome::Kind::sourceUnreadable:
      return {{}, SendOutcome::Kind::fileUnreadable};
    case archive::PackOutcome::Kind::sourceChanged:
      return {{}, SendOutcome::Kind::fileChanged};
    case archive::PackOutcome::Kind::tooLarge:
      return {{}, SendOutcome::Kind::packedTooLarge};
    case archive::PackOutcome::Kind::writeFailed:
      break;
  }
  return {{}, SendOutcome::Kind::packFailed};
}

}  // namespace vusk::workflow
