#pragma once

#include <QString>
#include <string>

namespace vusk::shell {

// The workflow and the transport keep their texts as GB18030 bytes (GBK for
// every character GBK has); the window shows QStrings. These convert at the
// border between the two.
QString fromGb18030(const std::string& bytes);
std::string toGb18030(const QString& text);

// A path is a native byte string: what the file system takes, not GBK.
QString fromNativePath(const std::string& path);
std::string toNativePath(const QString& path);

}  // namespace vusk::shell
