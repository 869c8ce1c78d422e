// Writes the application's icon as a Windows .ico (PNG images of 16 to 256
// pixels in one file), for the programs' resources: scripts/make-icon.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <cstdint>
#include <vector>

#include "app_icon.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) return 64;
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    std::vector<QByteArray> images;
    for (const int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        orvek::ApplicationIconImage(size).save(&buffer, "PNG");
        images.push_back(png);
    }
    QByteArray ico;
    const auto u16 = [&ico](std::uint16_t v) { ico.append(static_cast<char>(v & 0xFF)).append(static_cast<char>(v >> 8)); };
    const auto u32 = [&](std::uint32_t v) { u16(static_cast<std::uint16_t>(v & 0xFFFF)); u16(static_cast<std::uint16_t>(v >> 16)); };
    u16(0);  // reserved
    u16(1);  // an icon
    u16(static_cast<std::uint16_t>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        ico.append(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));  // 0 stands for 256
        ico.append(static_cast<char>(sizes[i] >= 256 ? 0 : sizes[i]));
        ico.append('\0').append('\0');  // no palette, reserved
        u16(1);   // planes
        u16(32);  // bits a pixel
        u32(static_cast<std::uint32_t>(images[i].size()));
        u32(offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const QByteArray& png : images) ico.append(png);
    QFile out(QString::fromLocal8Bit(argv[1]));
    return out.open(QIODevice::WriteOnly) && out.write(ico) == ico.size() ? 0 : 1;
}
