#pragma once

#include <string>

namespace vusk::workflow {

// What the submission workflow needs from the window: the controls it reads
// and writes, the message box, the file dialog and the clipboard.
//
// Texts are GB18030 byte strings (GBK for every GBK character), except the
// path label, which holds a native path. Calls marked "any thread" may come
// from a worker: the window carries each out on its own thread while the
// caller waits. The others come from the window's thread only.
class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // Vendor boxes, by vendor table row 1..16 (window's thread).
  virtual bool isVendorTicked(int row) = 0;
  virtual void setVendorTicked(int row, bool ticked) = 0;  // raises no click

  // The kind radio buttons (window's thread).
  virtual bool isSampleSelected() = 0;         // 单选框1
  virtual bool isFalsePositiveSelected() = 0;  // 单选框2

  // 标签2, the status label (any thread).
  virtual void setStatusText(const std::string& text) = 0;
  // 标签3, the path label: the accepted file's path (set on the window's
  // thread, read from any thread).
  virtual void setPathText(const std::string& path) = 0;
  virtual std::string pathText() = 0;
  // 编辑框1, the reply address (any thread), and 编辑框2, the user's
  // message (window's thread).
  virtual std::string replyAddressText() = 0;
  virtual std::string extraMessageText() = 0;

  // 选择框1, the connection indicator (any thread): tick first, caption second.
  virtual void setIndicator(bool ticked, const std::string& caption) = 0;

  // The open-file dialog (window's thread). Shows it modally and returns the
  // dialog's file name afterwards: the chosen path when confirmed, the
  // previous one (empty at first) when cancelled.
  virtual std::string runFileDialog() = 0;

  // The program's message box: title "信息：", no icon, no owner. From a
  // worker it leaves the window usable and the worker waits for the answer.
  // Returns true for OK; Cancel, Esc and the close box give false.
  virtual bool showMessage(const std::string& text, bool withCancel) = 0;

  // Replaces the clipboard's content with `text`; false when it would not
  // take it (window's thread).
  virtual bool placeOnClipboard(const std::string& text) = 0;
};

}  // namespace vusk::workflow
