#include "win32/archive_file_dialog.h"

#include <commdlg.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "win32/wide_text.h"
#include "window/window_description.h"

namespace vusk::win32 {

namespace {

// The described file types: descriptions and patterns alternating, each
// ended by a NUL, the list by a second one.
const std::wstring& filter() {
  static const std::wstring list = [] {
    std::wstring joined;
    for (const window::FileType& type : window::fileDialogTypes()) {
      joined += fromGb18030(type.description) + L'\0';
      joined += fromGb18030(type.pattern) + L'\0';
    }
    return joined + L'\0';
  }();
  return list;
}

// Long enough for any path Windows can open, \\?\ form included.
constexpr std::size_t kPathCapacity = 32768;

}  // namespace

std::wstring ArchiveFileDialog::run(HWND owner) {
  std::vector<wchar_t> name(kPathCapacity, L'\0');
  std::copy_n(fileName_.begin(), std::min(fileName_.size(), kPathCapacity - 1), name.begin());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter().c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  // No initial folder and no default extension: the system chooses the
  // one, and a name is taken as typed without the other.
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (GetOpenFileNameW(&dialog)) fileName_ = name.data();
  return fileName_;
}

}  // namespace vusk::win32
