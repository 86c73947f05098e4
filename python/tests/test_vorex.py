"""The vorex package: results equal to the C++ batch path and to the vorex tool bit for
bit, to PROJ within a millimetre, failing points isolated, the interpreter lock released,
large batches without per-point objects, and clear errors for bad input."""

import os
import pickle
import resource
import subprocess
import threading
import time

import numpy as np
import pytest

import vorex
from conftest import SYSTEMS, table


def same_bits(a, b):
    a = np.ascontiguousarray(a, dtype=np.float64)
    b = np.ascontiguousarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


@pytest.mark.parametrize("name", SYSTEMS)
def test_conversions_and_factors_equal_the_cpp_batch_bit_for_bit(reference_dir, points, systems,
                                                                 name):
    lat, lon, h = points
    cs = systems[name]
    north, east, height, status = cs.convert("wgs84-llh", "orientated-neh", lat, lon, h)
    cpp = table(reference_dir, f"cpp_{name}_llh_neh.f64", 4)
    assert same_bits(north, cpp[:, 0]) and same_bits(east, cpp[:, 1])
    assert same_bits(height, cpp[:, 2])
    assert np.array_equal(status, cpp[:, 3].astype(np.int32))
    assert status.dtype == np.int32

    back = cs.convert(vorex.CoordinateType.ORIENTATED_NEH, vorex.CoordinateType.WGS84_LLH,
                      north, east, height)
    cpp_back = table(reference_dir, f"cpp_{name}_neh_llh.f64", 4)
    for i in range(3):
        assert same_bits(back[i], cpp_back[:, i])

    factors = table(reference_dir, f"cpp_{name}_factors.f64", 3)
    assert same_bits(cs.scale_factor(lat, lon)[0], factors[:, 0])
    assert same_bits(cs.convergence(lat, lon)[0], factors[:, 1])
    assert same_bits(cs.combined_factor(lat, lon, h)[0], factors[:, 2])


def test_utm_agrees_with_proj_within_a_millimetre(reference_dir, points, systems):
    proj = os.path.join(reference_dir, "proj_utm33.f64")
    if not os.path.isfile(proj):
        pytest.skip("built without PROJ")
    lat, lon, h = points
    north, east, _ = systems["utm33"].transform("wgs84-llh", "orientated-neh", lat, lon, h)
    expected = table(reference_dir, "proj_utm33.f64", 2)
    inside = np.isfinite(north)
    assert inside.sum() == len(lat) - 1  # the point on the far side of the globe fails
    assert np.max(np.abs(north[inside] - expected[inside, 0])) < 1e-3
    assert np.max(np.abs(east[inside] - expected[inside, 1])) < 1e-3


def test_results_equal_the_vorex_tool(reference_dir, points):
    cli = os.environ.get("VOREX_CLI")
    if not cli or not os.path.isfile(cli):
        pytest.skip("VOREX_CLI not given")
    lat, lon, h = (a[::37] for a in points)
    lat = np.append(lat, 10.0)
    lon = np.append(lon, 195.0)
    h = np.append(h, 0.0)
    path = os.path.join(reference_dir, "seven_tm.csib")
    lines = "".join(f"{a!r} {b!r} {c!r}\n" for a, b, c in zip(lat, lon, h))
    run = subprocess.run([cli, "transform", "--from", "wgs84-llh", "--to", "orientated-nee",
                          "--csib", path, "--degrees"], input=lines, capture_output=True,
                         text=True, check=False)
    out = run.stdout.splitlines()
    assert len(out) == len(lat)
    n, e, z, status = vorex.CoordinateSystem(path).convert("wgs84-llh", "orientated-nee",
                                                           lat, lon, h, degrees=True)
    for i, line in enumerate(out):
        if line.startswith("error"):
            assert status[i] != 0 and np.isnan(n[i])
            continue
        values = [float(v) for v in line.split()]
        assert status[i] == 0
        assert same_bits(values, [n[i], e[i], z[i]]), (i, line)
    assert status[-1] == -16


def test_threads_give_the_same_doubles(points, systems):
    lat, lon, h = (np.tile(a, 30) for a in points)
    cs = systems["seven_tm"]
    one = cs.convert("wgs84-llh", "orientated-neh", lat, lon, h, threads=1)
    many = cs.convert("wgs84-llh", "orientated-neh", lat, lon, h, threads=4)
    every = cs.convert("wgs84-llh", "orientated-neh", lat, lon, h, threads=0)
    for a, b, c in zip(one[:3], many[:3], every[:3]):
        assert same_bits(a, b) and same_bits(a, c)
    assert np.array_equal(one[3], many[3])


def test_a_failing_point_gives_nan_and_its_status_only(systems):
    cs = systems["utm33"]
    lat = np.array([45.0, np.nan, 10.0, 46.0])
    lon = np.array([15.0, 15.0, 195.0, 14.0])
    n, e, h, status = cs.convert("wgs84-llh", "orientated-neh", lat, lon, 0.0)
    assert list(status) == [0, -10000, -16, 0]
    assert np.isnan(n[1:3]).all() and np.isnan(e[1:3]).all() and np.isnan(h[1:3]).all()
    alone = cs.convert("wgs84-llh", "orientated-neh", lat[[0, 3]], lon[[0, 3]], 0.0)
    assert same_bits(alone[0], n[[0, 3]]) and same_bits(alone[1], e[[0, 3]])
    assert vorex.status_message(-16) == "point outside the projection domain or grid area"


def test_shapes_scalars_dtypes_and_strided_arrays(systems):
    cs = systems["seven_tm"]
    lat = np.linspace(44.0, 48.0, 24).reshape(4, 6)
    lon = np.linspace(12.0, 16.0, 24).reshape(4, 6)
    n, e, h, status = cs.convert("wgs84-llh", "orientated-neh", lat, lon, 100)
    assert n.shape == (4, 6) and status.shape == (4, 6)
    flat = cs.convert("wgs84-llh", "orientated-neh", lat.ravel(), lon.ravel(), np.full(24, 100.0))
    assert same_bits(n.ravel(), flat[0])
    # A strided view and other dtypes are copied to contiguous float64.
    wide = np.zeros((24, 3))
    wide[:, 0] = lat.ravel()
    wide[:, 1] = lon.ravel()
    strided = cs.convert("wgs84-llh", "orientated-neh", wide[:, 0], wide[:, 1], [100] * 24)
    assert same_bits(strided[0], flat[0])
    # Arrays of one shape that are not contiguous (transposed views) are copied as well.
    tn, te, th, ts = cs.convert("wgs84-llh", "orientated-neh", lat.T, lon.T, np.full((6, 4), 100.0))
    assert tn.shape == (6, 4) and same_bits(tn, n.T) and same_bits(te, e.T) and not ts.any()
    ints = cs.convert(1, 8, np.array([45], dtype=np.int64), np.array([14], dtype=np.int32), 0)
    floats = cs.convert(1, 8, [45.0], [14.0], [0.0])
    assert same_bits(ints[0], floats[0])
    empty = cs.convert(1, 8, [], [], [])
    assert empty[0].shape == (0,) and empty[3].dtype == np.int32


def test_bad_input_is_a_clear_exception(reference_dir, systems):
    cs = systems["utm33"]
    with pytest.raises(ValueError, match="different lengths"):
        cs.convert("wgs84-llh", "orientated-neh", [1.0, 2.0], [1.0, 2.0, 3.0], [0.0, 0.0])
    with pytest.raises(TypeError, match="float64"):
        cs.convert("wgs84-llh", "orientated-neh", ["north"], [1.0], [0.0])
    with pytest.raises(ValueError, match="unknown coordinate type 'wgs84-llx'.*wgs84-llh"):
        cs.convert("wgs84-llx", "orientated-neh", [1.0], [1.0], [0.0])
    with pytest.raises(ValueError, match="expected 0 to 9"):
        cs.convert(12, 1, [1.0], [1.0], [0.0])
    with pytest.raises(FileNotFoundError, match="no CSIB file"):
        vorex.CoordinateSystem.from_csib(os.path.join(reference_dir, "missing.csib"))
    with pytest.raises(vorex.Error, match="not a valid CSIB") as error:
        vorex.CoordinateSystem.from_csib(cs.csib[:40])
    assert error.value.status == -5
    with pytest.raises(TypeError, match="path or bytes"):
        vorex.CoordinateSystem.from_csib(42)
    with pytest.raises(ValueError, match="threads"):
        cs.convert(1, 8, [1.0], [1.0], [0.0], threads=-1)


def test_the_data_directory_is_set_read_back_and_cleared(tmp_path):
    try:
        vorex.set_data_directory(tmp_path)
        assert vorex.data_directory() == str(tmp_path) + "/"
        with pytest.raises(vorex.Error) as error:
            vorex.set_data_directory("/tmp/a\0b")
        assert error.value.status == -101
        assert vorex.data_directory() == str(tmp_path) + "/"
        with pytest.raises(TypeError):
            vorex.set_data_directory(b"/tmp")
    finally:
        vorex.set_data_directory("")
    assert vorex.data_directory() == ""


def test_types_by_enum_number_and_name_agree(points, systems):
    lat, lon, h = (a[:100] for a in points)
    cs = systems["geoid"]
    by_name = cs.convert("wgs84-llh", "orientated-nee", lat, lon, h)
    by_enum = cs.convert(vorex.CoordinateType.WGS84_LLH, vorex.CoordinateType.ORIENTATED_NEE,
                         lat, lon, h)
    by_library_name = cs.convert("hvrWGS84LLH", 9, lat, lon, h)
    for a, b, c in zip(by_name, by_enum, by_library_name):
        assert np.array_equal(a, b, equal_nan=True) and np.array_equal(a, c, equal_nan=True)
    assert [t.short_name for t in vorex.CoordinateType][8] == "orientated-neh"
    assert vorex.CoordinateType.parse("local-lle") is vorex.CoordinateType.LOCAL_LLE


def test_degrees_and_radians(points, systems):
    lat, lon, h = points
    cs = systems["seven_tm"]
    deg = cs.convert("wgs84-llh", "local-llh", lat, lon, h, degrees=True)
    rad = cs.convert("wgs84-llh", "local-llh", lat * 0.017453292519943295769236907684886,
                     lon * 0.017453292519943295769236907684886, h, degrees=False)
    assert same_bits(deg[0], rad[0] * 57.295779513082320876798154814105)
    assert same_bits(deg[2], rad[2])


def test_geoid_geodesics_and_pickling(points, systems):
    lat, lon, _ = (a[:-1] for a in points)
    n, status = systems["geoid"].geoid_separation(lat, lon)
    assert (status == 0).all()
    assert np.max(np.abs(n - (48.0 + 0.5 * lat - 1.5 * lon))) < 1e-8
    _, status = systems["utm33"].geoid_separation(lat, lon)
    assert (status == -33).all()

    cs = systems["seven_tm"]
    s, az12, az21, status = cs.geodesic_inverse(lat, lon, lat[::-1], lon[::-1])
    assert (status == 0).all()
    lat2, lon2, back, status = cs.geodesic_forward(lat, lon, az12, s)
    moved = s > 0
    assert np.max(np.abs(lat2[moved] - lat[::-1][moved])) < 1e-8
    assert np.max(np.abs(lon2[moved] - lon[::-1][moved])) < 1e-8
    robbins = cs.geodesic_inverse(lat[:10], lon[:10], lat[:10] + 0.5, lon[:10],
                                  method=vorex.GeodesicMethod.ROBBINS)
    assert np.allclose(robbins[0], 55600.0, rtol=0.01)

    copy = pickle.loads(pickle.dumps(cs))
    assert copy.csib == cs.csib and copy.name == "stress three"
    assert same_bits(copy.convert(1, 8, lat, lon, 0.0)[0], cs.convert(1, 8, lat, lon, 0.0)[0])


def test_the_interpreter_lock_is_released_during_a_batch(points, systems):
    cs = systems["seven_tm"]
    lat, lon, h = (np.tile(a, 300) for a in points)  # 600 300 points, some tenths of a second
    stamps = []
    running = threading.Event()
    finished = threading.Event()

    def tick():
        running.set()
        while not finished.is_set():
            stamps.append(time.perf_counter())
            time.sleep(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    running.wait()
    start = time.perf_counter()
    cs.convert("wgs84-llh", "orientated-neh", lat, lon, h, threads=1)
    end = time.perf_counter()
    finished.set()
    ticker.join()
    during = [t for t in stamps if start <= t <= end]
    took = end - start
    assert took > 0.05
    # Held for the whole call, the other thread would stall for all of it.
    gaps = np.diff([start] + during + [end])
    assert len(during) > 5, (took, len(during))
    assert gaps.max() < 0.5 * took, (took, gaps.max())


def test_ten_million_points_in_one_call_with_memory_of_the_arrays():
    cs = vorex.CoordinateSystem()
    count = 10_000_000
    lat = np.full(count, 45.0)
    lon = np.linspace(-179.0, 179.0, count)
    h = np.zeros(count)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    x, y, z, status = cs.convert("wgs84-llh", "wgs84-xyz", lat, lon, h, threads=2)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    outputs = x.nbytes + y.nbytes + z.nbytes + status.nbytes
    assert (status == 0).all()
    # The peak grew by the outputs at most: no per-point objects, no copies of the inputs.
    assert after - before < outputs + 64 * 1024 * 1024, (after - before, outputs)
    a, b = 6378137.0, 6356752.3142
    nu = a / np.sqrt(1.0 - (1.0 - b * b / (a * a)) * 0.5)
    assert abs(x[0] - nu * np.sqrt(0.5) * np.cos(np.radians(-179.0))) < 1e-6
