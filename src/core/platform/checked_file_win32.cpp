#include <windows.h>

#include <cstddef>
#include <optional>

#include "platform/open_problem.h"
#include "platform/checked_read.h"

namespace vusk::platform {
namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

std::uint64_t sizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

// A write, a truncation or an append moves the size or the last-write
// time; a file replaced under the same name is another file and does not
// concern the open handle.
bool changedBetween(const BY_HANDLE_FILE_INFORMATION& before, const BY_HANDLE_FILE_INFORMATION& after) {
  return sizeOf(before) != sizeOf(after) || CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime) != 0;
}

}  // namespace

std::optional<FileProblem> readChecked(const std::filesystem::path& path, std::uint64_t maxBytes,
                                       const ContentReader& readContent) {
  if (path.empty()) return FileProblem::missing;
  // Looked at first, so that a folder is reported as one (opening it as a
  // file would only say "access denied"); the handle's own type below is
  // what counts, since the name may be given to another file meanwhile.
  // Devices have no attributes to give: they are left to the open.
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
    if (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileProblem::notRegularFile;
  } else if (const FileProblem problem = problemOfOpenError(GetLastError()); problem == FileProblem::missing) {
    return problem;
  }

  // Others may go on reading, writing, renaming or deleting the file while it
  // is read: a change is found by the comparison below, and the user's
  // programs are never locked out by a send. Opening a pipe or a device
  // does not wait (a named pipe with no free instance fails at once), and its
  // type is checked before any read, which could wait. Should the name be a
  // named pipe, its server learns nothing of who opened it (anonymous
  // impersonation level only).
  const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | SECURITY_SQOS_PRESENT |
                                        SECURITY_ANONYMOUS,
                                    nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return problemOfOpenError(GetLastError());
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return FileProblem::notRegularFile;
  BY_HANDLE_FILE_INFORMATION before{};
  if (!GetFileInformationByHandle(file.get(), &before)) return FileProblem::unreadable;
  if (before.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileProblem::notRegularFile;
  if (sizeOf(before) > maxBytes) return FileProblem::tooLarge;

  const ContentRead read = readContent(
      sizeOf(before),
      [&](char* into, std::size_t room) -> std::optional<std::size_t> {
        DWORD got = 0;
        if (!ReadFile(file.get(), into, static_cast<DWORD>(room), &got, nullptr)) return std::nullopt;
        return got;
      },
      [&] {
        const LARGE_INTEGER start{};
        return SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) != 0;
      });
  if (read == ContentRead::failed) return FileProblem::unreadable;

  BY_HANDLE_FILE_INFORMATION after{};
  if (!GetFileInformationByHandle(file.get(), &after)) return FileProblem::unreadable;
  if (changedBetween(before, after) || read == ContentRead::otherSize || read == ContentRead::otherContent)
    return FileProblem::changedWhileRead;
  if (read == ContentRead::tooLarge) return FileProblem::tooLarge;
  return std::nullopt;
}

}  // namespace vusk::platform
