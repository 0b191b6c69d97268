#pragma once

#include <QLabel>

#include <optional>

namespace vusk::shell {

// A label whose background can fill from the left with a share of work
// done, under its text: the status label shows a send's progress so.
class ProgressLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  // A share from 0 to 1, or nothing for no fill.
  void setProgress(std::optional<double> share);
  std::optional<double> progress() const { return share_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<double> share_;
};

}  // namespace vusk::shell
