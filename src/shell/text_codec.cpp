#include "shell/text_codec.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace vusk::shell {

namespace {
// Qt reaches GB18030 through ICU; the name is the one ICU knows.
constexpr const char* kGb18030 = "GB18030";
}  // namespace

QString fromGb18030(const std::string& bytes) {
  QStringDecoder decoder(kGb18030);
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string toGb18030(const QString& text) {
  QStringEncoder encoder(kGb18030);
  const QByteArray bytes = encoder.encode(text);
  return bytes.toStdString();
}

QString fromNativePath(const std::string& path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string toNativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace vusk::shell
