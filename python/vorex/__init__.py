"""Vorex: geodetic coordinate conversion on numpy arrays.

A :class:`CoordinateSystem` is loaded from a CSIB (a file or its bytes) and converts
points between its ten coordinate types (:class:`CoordinateType`, or the short names the
``vorex`` command-line tool accepts such as ``"wgs84-llh"`` and ``"orientated-neh"``)::

    import numpy as np
    import vorex

    cs = vorex.CoordinateSystem.from_csib("zone.csib")
    north, east, height, status = cs.convert(
        "wgs84-llh", "orientated-neh", lat, lon, h, degrees=True)

Every batch call takes arrays of any length (or scalars, broadcast against them), returns
new float64 arrays shaped like the inputs and an int32 status array: 0 for a converted
point, the engine's status where a point failed (its outputs are NaN; the other points are
unaffected). The interpreter lock is released for the whole batch, and ``threads=N``
splits a large batch over N threads (0: one per processor).

Angles (latitudes, longitudes, convergence, azimuths) are degrees with ``degrees=True``
(the default) and radians otherwise; lengths are metres.

A CoordinateSystem pickles to its CSIB bytes, so it can be sent to worker processes (see
:mod:`vorex.dask` for converting dask arrays chunk by chunk).
"""

import enum
import os

import numpy as np

from . import _vorex

__all__ = [
    "CoordinateSystem",
    "CoordinateType",
    "Error",
    "GeodesicMethod",
    "Transformer",
    "data_directory",
    "set_data_directory",
    "status_message",
    "__version__",
]

__version__ = _vorex.version


# Names already parsed, and their types (a name is looked up once).
_PARSED_NAMES = {}


class CoordinateType(enum.IntEnum):
    """The ten coordinate types, numbered as in the component's type library."""

    WGS84_XYZ = 0  #: WGS-84 earth-centred X, Y, Z
    WGS84_LLH = 1  #: WGS-84 latitude, longitude, ellipsoidal height
    WGS84_LLE = 2  #: WGS-84 latitude, longitude, elevation
    LOCAL_XYZ = 3  #: earth-centred X, Y, Z on the local ellipsoid
    LOCAL_LLH = 4  #: local latitude, longitude, ellipsoidal height
    LOCAL_LLE = 5  #: local latitude, longitude, elevation
    NORMALIZED_NEH = 6  #: normalized grid north, east, local height
    NORMALIZED_NEE = 7  #: normalized grid north, east, elevation
    ORIENTATED_NEH = 8  #: orientated grid north, east, local height
    ORIENTATED_NEE = 9  #: orientated grid north, east, elevation

    @property
    def short_name(self):
        """The name the vorex tool accepts, e.g. ``"orientated-neh"``."""
        return _vorex.coordinate_type_name(int(self))

    @classmethod
    def parse(cls, value):
        """A CoordinateType from a member, a number 0..9 or a name the tool accepts."""
        if isinstance(value, cls):
            return value
        if isinstance(value, str):
            known = _PARSED_NAMES.get(value)
            if known is not None:
                return known
            number = _vorex.parse_coordinate_type(value)
            if number < 0:
                names = ", ".join(t.short_name for t in cls)
                raise ValueError(f"unknown coordinate type {value!r} (expected one of {names})")
            if len(_PARSED_NAMES) < 256:
                _PARSED_NAMES[value] = cls(number)
            return cls(number)
        if isinstance(value, (bool, np.bool_)):
            raise TypeError(f"a coordinate type is a CoordinateType, a number or a name, not {value!r}")
        if isinstance(value, (int, np.integer)):
            if not 0 <= int(value) <= 9:
                raise ValueError(f"unknown coordinate type {int(value)} (expected 0 to 9)")
            return cls(int(value))
        raise TypeError(f"a coordinate type is a CoordinateType, a number or a name, not {value!r}")


class GeodesicMethod(enum.IntEnum):
    """Vincenty's geodesic (normal-section azimuths) or Robbins' normal sections."""

    VINCENTY = 0
    ROBBINS = 1


class Error(RuntimeError):
    """A failure of the engine, with its status number in ``status``."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def status_message(status):
    """Words for an engine status, e.g. ``status_message(-16)``."""
    return _vorex.status_message(int(status))


def set_data_directory(path):
    """Sets the directory that grid and data files named in a CSIB are looked for in first
    (then under the name as given), for every system loaded afterwards in this process.

    ``path`` is a ``str`` or ``os.PathLike``; ``""`` sets none. On Windows a directory stored
    in the registry replaces it at each load. Raises ``vorex.Error`` for a path the engine
    cannot hold (longer than 259 UTF-16 units, or containing a NUL).
    """
    text = os.fspath(path)
    if not isinstance(text, str):
        raise TypeError("path must be a str or os.PathLike of str")
    status = _vorex.set_data_directory(text)
    if status != 0:
        raise Error(status, "data directory not set: " + status_message(status))


def data_directory():
    """The data directory set by ``set_data_directory`` (ending with a separator), or ``""``."""
    return _vorex.data_directory()


def _threads(threads):
    if threads is None:
        return 1
    threads = int(threads)
    if threads < 0:
        raise ValueError("threads must be 0 (one per processor) or more")
    return threads


def _arrays(names, values):
    """float64, C-contiguous, one-dimensional copies where needed, and the common shape."""
    arrays = []
    for name, value in zip(names, values):
        if type(value) is np.ndarray and value.dtype == np.float64:
            a = value
        else:
            try:
                a = np.asarray(value, dtype=np.float64)
            except (TypeError, ValueError) as error:
                raise TypeError(f"{name} must be numbers convertible to float64: {error}") from None
        arrays.append(a)
    shape = arrays[0].shape
    if all(a.shape == shape for a in arrays):
        # The common case: no broadcasting, and contiguous arrays are used as they are.
        flat = [(a if a.flags.c_contiguous else np.ascontiguousarray(a)).reshape(-1)
                for a in arrays]
        return flat, shape
    shapes = [a.shape for a in arrays]
    try:
        shape = np.broadcast_shapes(*shapes)
    except ValueError:
        described = ", ".join(f"{n} {s}" for n, s in zip(names, shapes))
        raise ValueError(f"arrays of different lengths or shapes: {described}") from None
    flat = [np.ascontiguousarray(np.broadcast_to(a, shape)).reshape(-1) for a in arrays]
    return flat, shape


def _shaped(results, shape):
    if len(shape) == 1:
        return tuple(results)
    return tuple(r.reshape(shape) for r in results)


def _catalogue_path(catalogue):
    """The catalogue file: the argument, else $VOREX_CATALOGUE, else catalogue.sqlite under
    $XDG_DATA_HOME/vorex or ~/.local/share/vorex (the command-line tool's choice)."""
    if catalogue is not None:
        return os.fspath(catalogue)
    env = os.environ.get("VOREX_CATALOGUE")
    if env:
        return env
    data = os.environ.get("XDG_DATA_HOME")
    if data and data.startswith("/"):
        return os.path.join(data, "vorex", "catalogue.sqlite")
    home = os.environ.get("HOME")
    if home:
        return os.path.join(home, ".local", "share", "vorex", "catalogue.sqlite")
    return "vorex-catalogue.sqlite"


class CoordinateSystem:
    """One coordinate system loaded from a CSIB.

    ``CoordinateSystem()`` is the built-in default (WGS-84, no projection);
    ``CoordinateSystem(source)`` is :meth:`from_csib`. Safe to use from many threads at once.
    """

    __slots__ = ("_cs",)

    def __init__(self, source=None):
        if source is None:
            self._cs = _vorex.CoordinateSystem()
        else:
            self._cs = CoordinateSystem.from_csib(source)._cs

    @classmethod
    def from_csib(cls, source):
        """Loads a CSIB from a path (str or os.PathLike) or from its bytes.

        Raises FileNotFoundError for a file that does not exist, vorex.Error (with the
        engine's ``status``) for bytes that are not a CSIB the engine reads.
        """
        if isinstance(source, (bytes, bytearray, memoryview)):
            data = bytes(source)
            where = "CSIB bytes"
        elif isinstance(source, (str, os.PathLike)):
            path = os.fspath(source)
            if not os.path.isfile(path):
                raise FileNotFoundError(f"no CSIB file {path!r}")
            with open(path, "rb") as f:
                data = f.read()
            where = f"CSIB file {path!r}"
        else:
            raise TypeError(f"a CSIB is a path or bytes, not {type(source).__name__}")
        status, cs = _vorex.load_bytes(data)
        if status != 0:
            raise Error(status, f"cannot load {where}: {status_message(status)} (status {status})")
        system = cls.__new__(cls)
        system._cs = cs
        return system

    @classmethod
    def from_json(cls, source):
        """Loads a coordinate system from its JSON definition (the format of ``vorex csib
        decode``): the text itself, or a path (str or os.PathLike) to a file holding it.

        A str that starts with "{" (after white space) is the text; any other str is a path.
        Raises FileNotFoundError for a file that does not exist, ValueError saying what is
        wrong for a definition that cannot be read or written as a CSIB, vorex.Error when
        the engine refuses the CSIB made from it.
        """
        if isinstance(source, (bytes, bytearray)):
            text = bytes(source).decode("utf-8")
            where = "JSON definition"
        elif isinstance(source, str) and source.lstrip().startswith("{"):
            text = source
            where = "JSON definition"
        elif isinstance(source, (str, os.PathLike)):
            path = os.fspath(source)
            if not os.path.isfile(path):
                raise FileNotFoundError(f"no definition file {path!r}")
            with open(path, "r", encoding="utf-8") as f:
                text = f.read()
            where = f"definition file {path!r}"
        else:
            raise TypeError(f"a definition is JSON text or a path, not {type(source).__name__}")
        if not hasattr(_vorex, "csib_from_json"):
            raise RuntimeError("this build of vorex has no definition library")
        csib, problem = _vorex.csib_from_json(text)
        if csib is None:
            raise ValueError(f"cannot read {where}: {problem}")
        return cls.from_csib(csib)

    @classmethod
    def from_catalogue(cls, name, catalogue=None):
        """Loads the system kept under ``name`` in a catalogue (the SQLite file of ``vorex
        db``): ``catalogue`` is its path, else $VOREX_CATALOGUE, else catalogue.sqlite in
        the user's data folder, as for the command-line tool.

        Raises FileNotFoundError when the catalogue file does not exist, KeyError when it
        holds no system of that name, ValueError when the file is not a catalogue.
        """
        path = _catalogue_path(catalogue)
        if not os.path.isfile(path):
            raise FileNotFoundError(f"no catalogue file {path!r}")
        if not hasattr(_vorex, "csib_from_catalogue"):
            raise RuntimeError("this build of vorex has no definition library")
        csib, problem = _vorex.csib_from_catalogue(str(name), path)
        if csib is None:
            if not problem:
                raise KeyError(f"no system named {name!r} in the catalogue {path!r}")
            raise ValueError(f"cannot read the catalogue {path!r}: {problem}")
        return cls.from_csib(csib)

    def __reduce__(self):
        return (CoordinateSystem.from_csib, (self.csib,))

    def __repr__(self):
        return f"vorex.CoordinateSystem(name={self.name!r}, csib=<{len(self.csib)} bytes>)"

    @property
    def csib(self):
        """The bytes of the CSIB the system was loaded from."""
        return self._cs.csib

    @property
    def name(self):
        """The coordinate system's name ("" when it has none)."""
        return self._cs.name

    @property
    def has_projection(self):
        return self._cs.has_projection

    @property
    def has_geoid(self):
        return self._cs.has_geoid

    def convert(self, from_type, to_type, x, y, z, degrees=True, threads=1):
        """Converts points from one coordinate type to another.

        x, y, z are the three values of ``from_type`` (latitude, longitude, height or
        elevation for the geodetic types; north, east, height or elevation for the grid
        types; X, Y, Z for the earth-centred ones). Returns ``(x, y, z, status)`` in
        ``to_type``: float64 arrays shaped like the inputs, NaN where a point failed, and its
        int32 status (0 for success).
        """
        source = CoordinateType.parse(from_type)
        target = CoordinateType.parse(to_type)
        (ax, ay, az), shape = _arrays(("x", "y", "z"), (x, y, z))
        result = self._cs.convert(int(source), int(target), ax, ay, az, bool(degrees),
                                  _threads(threads))
        return _shaped(result, shape)

    def transform(self, from_type, to_type, x, y, z, degrees=True, threads=1):
        """As :meth:`convert`, returning only ``(x, y, z)`` (NaN where a point failed)."""
        return self.convert(from_type, to_type, x, y, z, degrees=degrees, threads=threads)[:3]

    def scale_factor(self, latitude, longitude, degrees=True, threads=1):
        """Point scale factor (times the grid scale) at local latitude and longitude.

        Returns ``(k, status)``."""
        (lat, lon), shape = _arrays(("latitude", "longitude"), (latitude, longitude))
        return _shaped(self._cs.scale_factors(lat, lon, bool(degrees), _threads(threads)), shape)

    def convergence(self, latitude, longitude, degrees=True, threads=1):
        """Grid convergence (grid north clockwise from true north, degrees or radians) at
        local latitude and longitude. Returns ``(gamma, status)``."""
        (lat, lon), shape = _arrays(("latitude", "longitude"), (latitude, longitude))
        return _shaped(self._cs.convergences(lat, lon, bool(degrees), _threads(threads)), shape)

    def combined_factor(self, latitude, longitude, height, degrees=True, threads=1):
        """Scale factor times R / (R + h) at local latitude, longitude and ellipsoidal
        height h. Returns ``(factor, status)``."""
        (lat, lon, h), shape = _arrays(("latitude", "longitude", "height"),
                                       (latitude, longitude, height))
        return _shaped(self._cs.combined_factors(lat, lon, h, bool(degrees), _threads(threads)),
                       shape)

    def geoid_separation(self, latitude, longitude, degrees=True, threads=1):
        """Geoid separation N = h - H (metres) at WGS-84 latitude and longitude. Returns
        ``(n, status)``; status -33 for a system without a vertical model."""
        (lat, lon), shape = _arrays(("latitude", "longitude"), (latitude, longitude))
        return _shaped(self._cs.geoid_separations(lat, lon, bool(degrees), _threads(threads)),
                       shape)

    def geodesic_inverse(self, lat1, lon1, lat2, lon2, method=GeodesicMethod.VINCENTY,
                         degrees=True, threads=1):
        """The line between two points on the system's ellipsoid.

        Returns ``(distance, azimuth12, azimuth21, status)``."""
        arrays, shape = _arrays(("lat1", "lon1", "lat2", "lon2"), (lat1, lon1, lat2, lon2))
        return _shaped(self._cs.geodesic_inverses(*arrays, int(GeodesicMethod(method)),
                                                  bool(degrees), _threads(threads)), shape)

    def geodesic_forward(self, lat1, lon1, azimuth, distance, method=GeodesicMethod.VINCENTY,
                         degrees=True, threads=1):
        """The end of a line of ``distance`` metres leaving (lat1, lon1) at ``azimuth``.

        Returns ``(lat2, lon2, back_azimuth, status)``."""
        arrays, shape = _arrays(("lat1", "lon1", "azimuth", "distance"),
                                (lat1, lon1, azimuth, distance))
        return _shaped(self._cs.geodesic_forwards(*arrays, int(GeodesicMethod(method)),
                                                  bool(degrees), _threads(threads)), shape)


#: Another name for :class:`CoordinateSystem`, as transformation libraries call it.
Transformer = CoordinateSystem
