"""Points per second of the vorex Python batch beside pyproj's Transformer.transform (Debian's
python3-pyproj) on the same numpy arrays, for the same system: WGS-84 latitude, longitude and
height to grid north, east and Bessel height through a seven-parameter datum and the
Transverse Mercator (14 E, scale 0.9996, false easting 500 km, false northing -5000 km).
Single-threaded, then on 2, 4 and 8 threads: vorex splits one call (threads=N), pyproj runs
one Transformer per thread on its share of the arrays (it releases the interpreter lock).
Each figure is the best of five rounds; the ratios are vorex over pyproj.

    PYTHONPATH=build/default/python taskset -c 8,9,10,11 /usr/bin/python3 \\
        bench/python_batch_bench.py [POINTS]
"""

import json
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import vorex

# The system as a definition (the form of `vorex csib decode`): Bessel, the seven parameters
# local -> WGS-84 (rotations of the axes of 0.202", 0.045", -2.455", exact, and 6.7 ppm), the
# Transverse Mercator. No grid scale and no site adjustment: the pipeline below is the same
# chain of operations.
DEFINITION = {
    "format": "vorex-coordinate-system/1",
    "csib_version": 11.0,
    "byte_order": "little",
    "file_mode": "named",
    "coordinate_system": "seven-parameter TM",
    "zone": "",
    "site": "",
    "datum": {"method": "seven_parameter", "name": "", "tx": 598.1, "ty": 73.7, "tz": 418.2,
              "rx": 0.202 / 3600.0, "ry": 0.045 / 3600.0, "rz": -2.455 / 3600.0,
              "scale": 1.0000067},
    "ellipsoid": {"name": "Bessel", "semi_major_axis": 6377397.155,
                  "semi_minor_axis": 6356078.962818},
    "projection": {"method": "transverse_mercator", "name": "", "latitude_of_origin": 0.0,
                   "central_meridian": 14.0, "false_northing": -5000000.0,
                   "false_easting": 500000.0, "scale": 0.9996, "grid_scale": 1.0,
                   "orientation_offset_north": 0.0, "orientation_offset_east": 0.0},
}

PIPELINE = ("+proj=pipeline +step +proj=axisswap +order=2,1 +step +proj=unitconvert "
            "+xy_in=deg +xy_out=rad +step +proj=cart +ellps=WGS84 +step +inv +proj=helmert "
            "+x=598.1 +y=73.7 +z=418.2 +rx=0.202 +ry=0.045 +rz=-2.455 +s=6.7 "
            "+convention=coordinate_frame +exact +step +inv +proj=cart +a=6377397.155 "
            "+b=6356078.962818 +step +proj=tmerc +lon_0=14 +k=0.9996 +x_0=500000 "
            "+y_0=-5000000 +a=6377397.155 +b=6356078.962818")


def rate(call, count, repeat=5):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return count / best


def main(count):
    cs = vorex.CoordinateSystem.from_json(json.dumps(DEFINITION))
    rng = np.random.default_rng(7)
    lat = rng.uniform(41.0, 51.0, count)
    lon = rng.uniform(10.0, 18.0, count)
    h = rng.uniform(0.0, 1000.0, count)

    def ours(threads):
        return cs.convert("wgs84-llh", "orientated-neh", lat, lon, h, degrees=True,
                          threads=threads)

    try:
        import pyproj
    except ImportError:
        pyproj = None
    print(f"{count} points, WGS-84 LLH (degrees) -> grid NEH, seven parameters + TM")
    if pyproj is None:
        print("pyproj not installed (python3-pyproj): vorex figures only")
    else:
        # The same system: both give the same grid coordinates to well under a millimetre.
        north, east, height, status = ours(1)
        e, n, z = pyproj.Transformer.from_pipeline(PIPELINE).transform(lat, lon, h)
        assert not status.any()
        worst = max(np.abs(north - n).max(), np.abs(east - e).max(), np.abs(height - z).max())
        print(f"largest difference from pyproj: {worst * 1000:.3g} mm")
    print(f"{'threads':>7} {'vorex M/s':>10} {'pyproj M/s':>11} {'vorex/pyproj':>13} "
          f"{'vorex scaling':>14}")
    single = None
    for threads in (1, 2, 4, 8):
        r = rate(lambda: ours(threads), count)
        single = single or r
        peer = None
        if pyproj is not None:
            transformers = [pyproj.Transformer.from_pipeline(PIPELINE) for _ in range(threads)]
            bounds = np.linspace(0, count, threads + 1).astype(int)

            def part(i):
                s = slice(bounds[i], bounds[i + 1])
                return transformers[i].transform(lat[s], lon[s], h[s])

            if threads == 1:
                peer = rate(lambda: part(0), count)
            else:
                def run_threads():
                    with ThreadPoolExecutor(threads) as pool:
                        list(pool.map(part, range(threads)))
                peer = rate(run_threads, count)
        peer_text = f"{peer / 1e6:11.2f} {r / peer:12.2f}x" if peer else f"{'-':>11} {'-':>13}"
        print(f"{threads:>7} {r / 1e6:10.2f} {peer_text} {r / single:13.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main(int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000))
