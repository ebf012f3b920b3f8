#!/usr/bin/env python3
"""Summarises bench/compare.sh's results folder: base against new, side by side."""
import re
import statistics
import sys
from pathlib import Path

out = Path(sys.argv[1])


def frames(side):
    rows = {}
    for line in (out / f"frame-{side}.txt").read_text().splitlines():
        m = re.match(r"frame (\w+) (\d+x\d+) threads (\d+)( \(default\))?: ([\d.]+) frames/s, ([\d.]+) ms wall, "
                     r"([\d.]+) ms cpu .*?, ([\d.]+)% of the one-thread ceiling, ([\d.]+)% of the all-threads", line)
        if not m:
            continue
        key = (m[1], m[2], "default" if m[4] else m[3])
        rows.setdefault(key, []).append((float(m[5]), float(m[7]), float(m[8]), float(m[9])))
    return {k: tuple(statistics.mean(v[i] for v in vals) for i in range(4)) for k, vals in rows.items()}


def pipeline(side):
    rows = {}
    for line in (out / f"pipeline-{side}.txt").read_text().splitlines():
        m = re.match(r"(BM_\w+)/threads:1/.*?=(\d[\d.]*)([kM]?)/s", line)
        if not m:
            continue
        value = float(m[2]) * {"": 1, "k": 1e3, "M": 1e6}[m[3]]
        rows.setdefault(m[1], []).append(value)
    return {k: statistics.mean(v) for k, v in rows.items()}


base, new = frames("base"), frames("new")
print(f"{'scene':30} {'base fps':>10} {'new fps':>10} {'x':>6} {'base cpu ms':>11} {'new cpu ms':>10} "
      f"{'new % ceil1':>11} {'new % ceilN':>11}")
for key in sorted(new, key=lambda k: (k[0], k[1], k[2] != "default", int(k[2]) if k[2].isdigit() else 0)):
    if key not in base:
        continue
    b, n = base[key], new[key]
    print(f"{' '.join(key):30} {b[0]:10.1f} {n[0]:10.1f} {n[0] / b[0]:6.2f} {b[1]:11.3f} {n[1]:10.3f} "
          f"{n[2]:11.1f} {n[3]:11.1f}")
for side, rows in (("base", base), ("new", new)):
    for size in sorted({k[1] for k in rows}):
        one, dflt = rows.get(("quad", size, "1")), rows.get(("quad", size, "default"))
        top = max((v for k, v in rows.items() if k[0] == "quad" and k[1] == size and k[2] != "default"),
                  key=lambda v: v[0], default=None)
        all15 = rows.get(("quad", size, "15"))
        if one and dflt:
            msg = f"{side} {size}: default/1-thread speed {dflt[0] / one[0]:.2f}x, cpu per frame default/1 {dflt[1] / one[1]:.2f}x"
            if all15:
                msg += f", 15/1 threads {all15[0] / one[0]:.2f}x"
            print(msg)
pb, pn = pipeline("base"), pipeline("new")
for name in sorted(pn):
    if name in pb:
        print(f"{name} one thread: base {pb[name]:.1f} M/s, new {pn[name]:.1f} M/s, {pn[name] / pb[name]:.2f}x")
for line in (out / "velpin102.txt").read_text().splitlines():
    print("Velpin102", line)
