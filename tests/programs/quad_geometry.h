// Where Velpin102's quad must appear, worked out here from the camera of the
// programs (eye (0, 1, -4) looking at the origin, up +y, vertical field of
// view pi/4, near 1, far 100) without the platform's math library, and a
// check of a captured frame against it.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "program_harness.h"

namespace programs
{
struct Point
{
    double x, y;
};

// Screen positions of corners 0 to 3 ((-1,-1), (1,-1), (1,1), (-1,1) in the
// plane z = 0) after turning the quad by `angle` about +y.
inline std::vector<Point> ProjectedQuad(double angle, int width, int height)
{
    const double root17 = std::sqrt(17.0);
    const double yScale = 1.0 / std::tan(M_PI / 8.0);
    const double xScale = yScale / ((double)width / height);
    const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    std::vector<Point> screen;
    for (const auto& c : corners)
    {
        // World: rotation about y in the row-vector convention.
        double wx = c[0] * std::cos(angle), wy = c[1], wz = -c[0] * std::sin(angle);
        // View: the camera's axes are x = (1, 0, 0), y = (0, 4, 1) / sqrt 17,
        // z = (0, -1, 4) / sqrt 17, and the eye lies sqrt 17 behind the origin.
        double vx = wx, vy = (4 * wy + wz) / root17, vz = (-wy + 4 * wz) / root17 + root17;
        // Projection, then the viewport with pixel centres at integers.
        double sx = (vx * xScale / vz + 1) * width / 2;
        double sy = (1 - vy * yScale / vz) * height / 2;
        screen.push_back({sx, sy});
    }
    return screen;
}

// Signed distance of p from the quad's outline: positive inside.
inline double InsideDistance(const std::vector<Point>& quad, Point p)
{
    double area = 0;
    for (size_t i = 0; i < quad.size(); ++i)
    {
        const Point& a = quad[i];
        const Point& b = quad[(i + 1) % quad.size()];
        area += a.x * b.y - b.x * a.y;
    }
    double best = 1e30;
    if (std::fabs(area) < 1e-3)
    {
        // Seen edge-on: a segment, so every point is outside.
        for (size_t i = 0; i < quad.size(); ++i)
        {
            const Point& a = quad[i];
            const Point& b = quad[(i + 1) % quad.size()];
            double ex = b.x - a.x, ey = b.y - a.y, len2 = ex * ex + ey * ey;
            double t = len2 > 0 ? ((p.x - a.x) * ex + (p.y - a.y) * ey) / len2 : 0;
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            double dx = p.x - (a.x + t * ex), dy = p.y - (a.y + t * ey);
            best = std::fmin(best, std::sqrt(dx * dx + dy * dy));
        }
        return -best;
    }
    const double orientation = area > 0 ? 1 : -1;
    for (size_t i = 0; i < quad.size(); ++i)
    {
        const Point& a = quad[i];
        const Point& b = quad[(i + 1) % quad.size()];
        double ex = b.x - a.x, ey = b.y - a.y, len = std::sqrt(ex * ex + ey * ey);
        if (len == 0)
            continue;
        double d = orientation * (ex * (p.y - a.y) - ey * (p.x - a.x)) / len;
        best = std::fmin(best, d);
    }
    return best;
}

struct QuadCheck
{
    int inside = 0;      // pixels checked well inside
    int outside = 0;     // pixels checked well outside
    int wrong = 0;
    int green = 0;       // every pure green pixel of the frame
    std::string firstWrong;
};

struct Colour
{
    int r, g, b;
};

// Rows above `textRows` hold the status lines and are not looked at. Pixels
// within `margin` of an edge are not asserted. Inside, each channel must lie
// within its `tolerance` of `expected` (the quad programs' green by default).
inline QuadCheck CheckQuad(const Image& image, const std::vector<Point>& quad, int textRows = 44,
                           double margin = 2.5, Colour expected = {0, 255, 0}, Colour tolerance = {0, 0, 0})
{
    auto near = [&](const uint8_t* p) {
        return std::abs(p[0] - expected.r) <= tolerance.r && std::abs(p[1] - expected.g) <= tolerance.g &&
               std::abs(p[2] - expected.b) <= tolerance.b;
    };
    QuadCheck check;
    for (int y = 0; y < image.height; ++y)
    {
        for (int x = 0; x < image.width; ++x)
        {
            const uint8_t* p = image.At(x, y);
            bool isGreen = p[0] == 0 && p[1] == 255 && p[2] == 0;
            bool isClear = p[0] == 0 && p[1] == 0 && p[2] == 128;
            check.green += isGreen;
            if (y < textRows)
                continue;
            double d = InsideDistance(quad, {(double)x, (double)y});
            bool bad = false;
            if (d > margin)
            {
                ++check.inside;
                bad = !near(p);
            }
            else if (d < -margin)
            {
                ++check.outside;
                bad = !isClear;
            }
            if (bad && check.wrong++ == 0)
                check.firstWrong = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                                   std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                                   std::to_string(p[2]);
        }
    }
    return check;
}

// Opaque yellow pixels, the colour of the status lines, in a band of rows.
inline int CountYellow(const Image& image, int firstRow, int endRow)
{
    int count = 0;
    for (int y = firstRow; y < endRow && y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const uint8_t* p = image.At(x, y);
            count += p[0] >= 200 && p[1] >= 200 && p[2] <= 80;
        }
    return count;
}
}
