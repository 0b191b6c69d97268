#include "win32/archive_file_dialog.h"

#include <commdlg.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace vusk::win32 {

namespace {

// Descriptions and patterns alternating, each ended by a NUL, the list by
// a second one.
constexpr std::wstring_view kFilter =
    L"ZIP压缩文件(*.zip)\0*.zip\0"
    L"RAR压缩文件(*.rar)\0*.rar\0"
    L"7Z压缩文件(*.7z 注意：部分厂商不支持)\0*.7z\0\0";

// Long enough for any path Windows can open, \\?\ form included.
constexpr std::size_t kPathCapacity = 32768;

}  // namespace

std::wstring ArchiveFileDialog::run(HWND owner) {
  std::vector<wchar_t> name(kPathCapacity, L'\0');
  std::copy_n(fileName_.begin(), std::min(fileName_.size(), kPathCapacity - 1), name.begin());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = kFilter.data();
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
