#include "qt/text_codec.h"

#include <QByteArray>
#include <QFile>

#include "text/text_codec.h"

namespace vusk::shell {

QString fromGb18030(const std::string& bytes) { return QString::fromStdString(text::fromGb18030(bytes)); }

std::string toGb18030(const QString& text) { return text::toGb18030(text.toStdString()); }

QString fromNativePath(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string toNativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace vusk::shell
