/*
 * Decodes one optional picture into a B_RGB32 bitmap through a chain of checks that stops at the
 * first failure. When stat() cannot reach the path, the result is empty and no alert is raised.
 * Later failures go through Failed(), which warns and sets the flag, so a caller can tell a
 * missing picture from an unusable one.
 */
#include "ui/master/Background.h"

#include "kit/app/Alerts.h"
#include "kit/interface/Bitmap.h"

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <sys/stat.h>

namespace {

// Pictures larger than this are refused rather than tiled: 64 MiB of pixels.
constexpr qint64 kMaxPixels = 16 * 1024 * 1024;

BackgroundResult Failed(const char* alert) {
    Warn("%s", alert);
    BackgroundResult result;
    result.failed = true;
    return result;
}

} // namespace

BackgroundResult LoadBackground(const std::string& appDirectory) {
    const std::string path = appDirectory + "/background";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    if (!S_ISREG(st.st_mode))
        return Failed("complete poo");

    QImageReader reader(QString::fromStdString(path));
    const QByteArray format = reader.format();
    if (format.isEmpty()) {
        // Qt could not open the file, or no reader knows its contents.
        return Failed(reader.error() == QImageReader::FileNotFoundError ||
                              reader.error() == QImageReader::DeviceError
                          ? "complete poo"
                          : "no understand");
    }
    if (format == "svg" || format == "svgz")
        return Failed("Background not a bitmap image");
    const QSize size = reader.size();
    // Tested before decoding, so that an oversized picture is not decoded first. The cast widens
    // the product: 65536 x 65536 does not fit in an int. A picture whose size is not known ahead
    // is caught by the second test, after decoding.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxPixels)
        return Failed("Cannot translate background format");

    QImage image;
    if (!reader.read(&image) || image.isNull())
        return Failed("Cannot translate background format");
    if (qint64(image.width()) * image.height() > kMaxPixels)
        return Failed("Cannot set background tiling pattern");

    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    // A BRect includes its right and bottom edges: 256 pixels run from 0 to 255.
    auto tile = std::make_unique<BBitmap>(
        BRect(0, 0, float(pixels.width() - 1), float(pixels.height() - 1)), B_RGB32);
    if (!tile->IsValid() || pixels.isNull())
        return Failed("Cannot set background tiling pattern");
    // Copied row by row, since the two images may pad their rows differently.
    for (int y = 0; y < pixels.height(); ++y)
        tile->SetBits(pixels.constScanLine(y), pixels.width() * 4, y * tile->BytesPerRow(),
                      B_RGB32);
    BackgroundResult result;
    result.tile = std::move(tile);
    return result;
}
