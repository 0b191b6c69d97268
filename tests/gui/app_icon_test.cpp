// The icon is an SVG compiled into the program; it shows only when Qt's
// SVG support is installed.
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include "qt/app_icon.h"

namespace vusk::shell {
namespace {

TEST(ApplicationIconTest, RendersAtTitleBarAndTaskBarSizes) {
  const QIcon icon = applicationIcon();
  ASSERT_FALSE(icon.isNull());
  for (const int size : {16, 32, 64}) {
    SCOPED_TRACE(size);
    const QImage image = icon.pixmap(size, size).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 0) << "the middle of the drawing is painted";
  }
}

}  // namespace
}  // namespace vusk::shell
