#include "jpeg_fixtures.h"

// jpeglib.h needs the standard I/O types first.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <stdexcept>
#include <vector>

#include "platform/jpeg.h"

namespace kestrava::test {

std::string solid_jpeg(int width, int height, Colour colour) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = colour.r;
        rgba[i + 1] = colour.g;
        rgba[i + 2] = colour.b;
        rgba[i + 3] = 255;
    }
    auto jpeg = encode_jpeg(rgba, width, height, 90);
    if (!jpeg) throw std::runtime_error("solid_jpeg: the encoder failed");
    return *jpeg;
}

std::string with_declared_size(std::string jpeg, int width, int height) {
    // SOFn markers: FF C0..CF except C4 (DHT), C8 (JPG) and CC (DAC). After the marker:
    // length (2), precision (1), height (2), width (2).
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) != 0xFF || marker < 0xC0 || marker > 0xCF ||
            marker == 0xC4 || marker == 0xC8 || marker == 0xCC) {
            continue;
        }
        jpeg[i + 5] = static_cast<char>(height >> 8);
        jpeg[i + 6] = static_cast<char>(height & 0xFF);
        jpeg[i + 7] = static_cast<char>(width >> 8);
        jpeg[i + 8] = static_cast<char>(width & 0xFF);
        return jpeg;
    }
    throw std::runtime_error("with_declared_size: no frame header");
}

std::string many_scans_jpeg(int width, int height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);

    // DC of all components at once, then each AC coefficient of each component on
    // its own: a first scan at bit 10 and ten refinements down to bit 0.
    constexpr int kTopBit = 10;
    std::vector<jpeg_scan_info> scans;
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int component = 0; component < 3; ++component) {
        for (int k = 1; k < 64; ++k) {
            scans.push_back({1, {component, 0, 0, 0}, k, k, 0, kTopBit});
            for (int bit = kTopBit; bit > 0; --bit) {
                scans.push_back({1, {component, 0, 0, 0}, k, k, bit, bit - 1});
            }
        }
    }
    info.scan_info = scans.data();
    info.num_scans = static_cast<int>(scans.size());

    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        // A pattern with detail in every coefficient band.
        for (int x = 0; x < width; ++x) {
            const auto y = static_cast<int>(info.next_scanline);
            row[static_cast<std::size_t>(x) * 3] = static_cast<JSAMPLE>((x * 7 + y * 3) & 0xFF);
            row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<JSAMPLE>((x * y) & 0xFF);
            row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<JSAMPLE>((x ^ y) & 0xFF);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string jpeg(reinterpret_cast<const char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return jpeg;
}

}  // namespace kestrava::test
