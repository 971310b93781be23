/*
 * Rasterises the icon from geometry: shape tests decide whether a point lies in the square or the
 * symbol, and the two renderers count hits over 4 × 4 sub-samples per pixel to get smooth edges. A
 * side of zero or less gives an empty vector.
 */
#include "theme/app_icon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrava {

namespace {

struct Point {
    double x;
    double y;
};

// Twice the signed area of the triangle a, b, p: its sign tells on which side of the line through
// a and b the point lies, and 0 means on the line.
double edge(Point a, Point b, Point p) {
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Inside or on an edge, whatever the winding of the corners.
bool in_triangle(Point a, Point b, Point c, Point p) {
    const double e1 = edge(a, b, p);
    const double e2 = edge(b, c, p);
    const double e3 = edge(c, a, p);
    return (e1 >= 0 && e2 >= 0 && e3 >= 0) || (e1 <= 0 && e2 <= 0 && e3 <= 0);
}

// A ring from radius 0.485 to 0.635, kept from -70 to 205 degrees. atan2 gives -180 to 180, so
// angles below -70 get a full turn added: -160 becomes 200 and is inside, -100 becomes 260 and
// falls in the gap.
bool in_arc(double x, double y) {
    const double r = std::sqrt(x * x + y * y);
    if (std::abs(r - 0.56) > 0.075) return false;
    double a = std::atan2(y, x) * 180.0 / std::numbers::pi;
    if (a < -70.0) a += 360.0;
    return a <= 205.0;
}

std::uint8_t channel(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

// The sub-sample coordinate of pixel index p and sub-index s for an n-pixel side.
double sample(int p, int s, int n) { return (4.0 * p + s + 0.5) / (4.0 * n) * 2.0 - 1.0; }

}  // namespace

// A square of half-side 0.94 with corner radius 0.42, whose square is 0.1764. Distance counts only
// beyond 0.52 on either axis: (0.9, 0.9) gives 0.38² twice, 0.2888, and is outside.
bool in_icon_square(double x, double y) {
    const double dx = std::max(std::abs(x) - 0.52, 0.0);
    const double dy = std::max(std::abs(y) - 0.52, 0.0);
    return dx * dx + dy * dy <= 0.1764;
}

bool in_icon_symbol(double x, double y) {
    const Point p{x, y};
    return in_arc(x, y) ||
           in_triangle({-0.09037651, -0.62883395}, {0.1248201, -0.28446433},
                       {0.29583016, -0.75431067}, p) ||
           in_triangle({0.3, 0.0}, {-0.17, 0.28}, {-0.17, -0.28}, p);
}

std::vector<std::uint8_t> render_app_icon(int n) {
    if (n <= 0) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * n * 4, 0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            int kept = 0;
            int white = 0;
            double g_sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                const double y = sample(i, k, n);
                for (int l = 0; l < 4; ++l) {
                    const double x = sample(j, l, n);
                    if (!in_icon_square(x, y)) continue;
                    ++kept;
                    // The gradient weight is 1 at the top edge and 0 at the bottom.
                    g_sum += (1.0 - y) / 2.0;
                    if (in_icon_symbol(x, y)) ++white;
                }
            }
            if (kept == 0) continue;
            // Averaging over the kept sub-samples alone leaves a border pixel its full colour, as
            // straight alpha needs; only px[3] carries the partial coverage.
            const double g = g_sum / kept;
            const double w = static_cast<double>(white) / kept;
            std::uint8_t* px = &out[(static_cast<std::size_t>(i) * n + j) * 4];
            px[0] = channel((61.0 + 62.0 * g) * (1.0 - w) + 255.0 * w);
            px[1] = channel((42.0 + 65.0 * g) * (1.0 - w) + 255.0 * w);
            px[2] = channel((200.0 + 55.0 * g) * (1.0 - w) + 255.0 * w);
            px[3] = channel(kept / 16.0 * 255.0);
        }
    }
    return out;
}

std::vector<std::uint8_t> render_about_icon(int n) {
    if (n <= 0) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * n * 4, 0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            int covered = 0;
            for (int k = 0; k < 4; ++k) {
                // Shrinking the sampled range to -0.8..0.8 enlarges the symbol by 1 / 0.8 = 1.25.
                const double y = sample(i, k, n) * 0.8;
                for (int l = 0; l < 4; ++l) {
                    if (in_icon_symbol(sample(j, l, n) * 0.8, y)) ++covered;
                }
            }
            std::uint8_t* px = &out[(static_cast<std::size_t>(i) * n + j) * 4];
            px[0] = px[1] = px[2] = 255;
            // Integer division floors: 8 covered sub-samples give 2040 / 16 = 127.
            px[3] = static_cast<std::uint8_t>(255 * covered / 16);
        }
    }
    return out;
}

}  // namespace kestrava
