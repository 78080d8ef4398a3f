"""tarvelo: astrodynamics for space-domain awareness.

The compiled core is the extension module ``_tarvelo``; this package re-exports
its fourteen submodules and registers them as ``tarvelo.<name>`` so that
``import tarvelo.time`` and ``from tarvelo.time import ModifiedJulianDate`` work.
"""
import sys as _sys

import _tarvelo

from _tarvelo import (  # noqa: F401
    get_native_log_level,
    get_thread_count,
    set_native_log_level,
    set_thread_count,
)

_SUBMODULES = (
    "constants", "data", "bodies", "catalogs", "enums", "estimation", "events",
    "time", "elements", "frames", "math", "propagation", "schemas", "signatures",
)

for _name in _SUBMODULES:
    _module = getattr(_tarvelo, _name)
    globals()[_name] = _module
    _sys.modules[f"{__name__}.{_name}"] = _module

__all__ = list(_SUBMODULES) + [
    "set_thread_count", "get_thread_count", "set_native_log_level", "get_native_log_level",
]
del _name, _module
