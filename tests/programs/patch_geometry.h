// Where the patch programs' Bezier patch must appear, worked out here without
// the platform's math library: the grid of the nine control points at levels
// 4 and 4 (vertex (r, c) at (-1 + c/16, 1 - r/16, -8 u (1-u) v (1-v)) with
// u = c/32, v = r/32), moved by the trackball's pan and rotation, seen from
// (0, 0, -3.7 + zoom) towards the origin with a vertical field of view of
// pi/4, near 1/64 and far 200. The trackball's rotation of a left drag and its
// pan and zoom steps are computed here as the trackball defines them.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "program_harness.h"

namespace programs
{
struct Vec3
{
    double x, y, z;
};

inline Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The trackball's state as the programs use it: extent of the back buffer,
// ball radius 0.85, pan radius 1.
struct PatchView
{
    int width = 800;
    int height = 600;
    // Rotation as a quaternion (x, y, z, w), the accumulated pan and zoom.
    double q[4] = {0, 0, 0, 1};
    Vec3 pan = {0, 0, 0};
    double zoom = 0; // the programs' zoomOffset

    // A point on the ball for a client position, with the window's centre
    // taken from halved integers.
    Vec3 Ball(int x, int y) const
    {
        const double radius = 0.85;
        double sx = -(x - (double)(width / 2)) / (width * radius / 2);
        double sy = (y - (double)(height / 2)) / (height * radius / 2);
        double m = sx * sx + sy * sy;
        if (m > 1)
            return {sx / std::sqrt(m), sy / std::sqrt(m), 0};
        return {sx, sy, std::sqrt(1 - m)};
    }

    // A left drag from (x0, y0) to (x1, y1): the arc between the two ball
    // points follows the rotation in force.
    void Drag(int x0, int y0, int x1, int y1)
    {
        Vec3 from = Ball(x0, y0), to = Ball(x1, y1);
        Vec3 axis = Cross(from, to);
        double b[4] = {axis.x, axis.y, axis.z, Dot(from, to)};
        // q followed by b: the quaternion product b * q.
        double r[4] = {
            b[3] * q[0] + b[0] * q[3] + b[1] * q[2] - b[2] * q[1],
            b[3] * q[1] - b[0] * q[2] + b[1] * q[3] + b[2] * q[0],
            b[3] * q[2] + b[0] * q[1] - b[1] * q[0] + b[2] * q[3],
            b[3] * q[3] - b[0] * q[0] - b[1] * q[1] - b[2] * q[2],
        };
        for (int i = 0; i < 4; ++i)
            q[i] = r[i];
    }

    // A right-button move by (dx, dy) pixels pans; a middle-button move zooms.
    void Pan(int dx, int dy)
    {
        pan.x += 2.0 * dx / width;
        pan.y -= 2.0 * dy / height;
    }
    void MiddleZoom(int dy)
    {
        pan.z -= 5.0 * dy / height;
    }

    // A direction turned by the rotation (row vectors).
    Vec3 Turn(Vec3 p) const
    {
        const double x = q[0], y = q[1], z = q[2], w = q[3];
        const double m[3][3] = {
            {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
            {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
            {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)},
        };
        return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0], p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
    }

    // A patch point in the world: translated, then turned.
    Vec3 World(Vec3 p) const { return Turn({p.x + pan.x, p.y + pan.y, p.z + pan.z}); }

    // Screen position of a world point, pixel centres at integers. The eye
    // looks along +z, so the view only moves z.
    bool Screen(Vec3 p, double& sx, double& sy) const
    {
        const double depth = p.z - (-3.7 + zoom);
        if (depth <= 1.0 / 64)
            return false;
        const double ys = 1 / std::tan(M_PI / 8), xs = ys / ((double)width / height);
        sx = (p.x * xs / depth + 1) * width / 2;
        sy = (1 - p.y * ys / depth) * height / 2;
        return true;
    }
};

inline Vec3 PatchPoint(int r, int c)
{
    const double u = c / 32.0, v = r / 32.0;
    return {-1 + c / 16.0, 1 - r / 16.0, -8 * u * (1 - u) * v * (1 - v)};
}

inline Vec3 Normalised(Vec3 v)
{
    const double length = std::sqrt(Dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

// The normal of grid vertex (r, c) as the patch makes it: the mean of the
// unit face normals of the triangles that touch the vertex, made a unit
// vector again. Each cell (a, a+1, d+1), (d+1, d, a) with d below a.
inline Vec3 PatchNormal(int r, int c)
{
    Vec3 sum = {0, 0, 0};
    auto face = [&](int r0, int c0, int r1, int c1, int r2, int c2) {
        auto touches = [&](int rr, int cc) { return rr == r && cc == c; };
        if (!touches(r0, c0) && !touches(r1, c1) && !touches(r2, c2))
            return;
        Vec3 p0 = PatchPoint(r0, c0), p1 = PatchPoint(r1, c1), p2 = PatchPoint(r2, c2);
        Vec3 n = Normalised(Cross({p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z}));
        sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
    };
    for (int cr = r - 1; cr <= r; ++cr)
        for (int cc = c - 1; cc <= c; ++cc)
        {
            if (cr < 0 || cc < 0 || cr >= 32 || cc >= 32)
                continue;
            face(cr, cc, cr, cc + 1, cr + 1, cc + 1);
            face(cr + 1, cc + 1, cr + 1, cc, cr, cc);
        }
    return Normalised(sum);
}

// Which pixels the patch covers: its 2048 triangles projected and filled at
// pixel centres.
inline std::vector<bool> PatchCoverage(const PatchView& view)
{
    std::vector<bool> covered((size_t)view.width * view.height, false);
    std::vector<double> sx(33 * 33), sy(33 * 33);
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < 33; ++c)
            if (!view.Screen(view.World(PatchPoint(r, c)), sx[r * 33 + c], sy[r * 33 + c]))
                return covered; // the eye inside the patch: nothing to predict
    auto fill = [&](int a, int b, int d) {
        double minX = std::fmin(sx[a], std::fmin(sx[b], sx[d])), maxX = std::fmax(sx[a], std::fmax(sx[b], sx[d]));
        double minY = std::fmin(sy[a], std::fmin(sy[b], sy[d])), maxY = std::fmax(sy[a], std::fmax(sy[b], sy[d]));
        double area = (sx[b] - sx[a]) * (sy[d] - sy[a]) - (sy[b] - sy[a]) * (sx[d] - sx[a]);
        if (area == 0)
            return;
        for (int y = std::max(0, (int)std::ceil(minY)); y <= std::min(view.height - 1, (int)std::floor(maxY)); ++y)
            for (int x = std::max(0, (int)std::ceil(minX)); x <= std::min(view.width - 1, (int)std::floor(maxX));
                 ++x)
            {
                auto edge = [&](int i, int j) {
                    return ((sx[j] - sx[i]) * (y - sy[i]) - (sy[j] - sy[i]) * (x - sx[i])) * (area > 0 ? 1 : -1);
                };
                if (edge(a, b) >= 0 && edge(b, d) >= 0 && edge(d, a) >= 0)
                    covered[(size_t)y * view.width + x] = true;
            }
    };
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c)
        {
            int a = r * 33 + c, d = a + 33;
            fill(a, a + 1, d + 1);
            fill(d + 1, d, a);
        }
    return covered;
}

struct PatchCheck
{
    int inside = 0;  // pixels surely on the patch
    int outside = 0; // pixels surely off it
    int wrong = 0;
    int distinct = 0; // distinct colours among the inside pixels
    std::string firstWrong;
};

// Pixels whose whole neighbourhood of `margin` pixels is covered must show
// the patch (anything but the clear colour); pixels with no covered pixel in
// that neighbourhood must be the clear colour (0, 0, 128). Rows above
// `textRows` hold the status lines and are not looked at.
inline PatchCheck CheckPatch(const Image& image, const PatchView& view, int textRows = 44, int margin = 2)
{
    PatchCheck check;
    if (image.width != view.width || image.height != view.height)
    {
        check.wrong = 1;
        check.firstWrong = "the frame is " + std::to_string(image.width) + " x " + std::to_string(image.height);
        return check;
    }
    const std::vector<bool> covered = PatchCoverage(view);
    std::vector<uint32_t> colours;
    for (int y = textRows; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            int count = 0, total = 0;
            for (int dy = -margin; dy <= margin; ++dy)
                for (int dx = -margin; dx <= margin; ++dx)
                {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height)
                        continue;
                    ++total;
                    count += covered[(size_t)ny * image.width + nx];
                }
            const uint8_t* p = image.At(x, y);
            const bool clear = p[0] == 0 && p[1] == 0 && p[2] == 128;
            bool bad = false;
            if (count == total)
            {
                ++check.inside;
                bad = clear;
                colours.push_back((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]);
            }
            else if (count == 0)
            {
                ++check.outside;
                bad = !clear;
            }
            if (bad && check.wrong++ == 0)
                check.firstWrong = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                                   std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
        }
    std::sort(colours.begin(), colours.end());
    check.distinct = (int)(std::unique(colours.begin(), colours.end()) - colours.begin());
    return check;
}
}
