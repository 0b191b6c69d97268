#pragma once

#include <windows.h>

#include <string>

namespace vusk::win32 {

// The window's open-file dialog, 通用对话框1: the system's own, one
// existing file, offered as ZIP, RAR or 7Z archive. It keeps its file name
// between uses, as the name field's starting text: empty until the first
// confirmed choice, then the path confirmed last; Cancel leaves it as it was.
class ArchiveFileDialog {
 public:
  // Shows the dialog modally to `owner`; the file name afterwards.
  std::wstring run(HWND owner);

  const std::wstring& fileName() const { return fileName_; }

 private:
  std::wstring fileName_;
};

}  // namespace vusk::win32
