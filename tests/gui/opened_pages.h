#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace vusk::shell::testing {

// Takes every http and https address the program hands to the browser
// while it lives, so that no browser starts and a test sees what would
// have opened.
class OpenedPages : public QObject {
  Q_OBJECT

 public:
  OpenedPages() {
    for (const QString& scheme : schemes()) QDesktopServices::setUrlHandler(scheme, this, "open");
  }
  ~OpenedPages() override {
    for (const QString& scheme : schemes()) QDesktopServices::unsetUrlHandler(scheme);
  }
  OpenedPages(const OpenedPages&) = delete;
  OpenedPages& operator=(const OpenedPages&) = delete;

  const std::vector<QUrl>& pages() const { return pages_; }

 public slots:
  void open(const QUrl& page) { pages_.push_back(page); }

 private:
  static QStringList schemes() { return {QStringLiteral("http"), QStringLiteral("https")}; }

  std::vector<QUrl> pages_;
};

}  // namespace vusk::shell::testing
