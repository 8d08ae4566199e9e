"""The national-language library from Python, over its C interface (libqrxnl.so.1).

    with qrxnl.Session(drives={"D": "/srv/app"}) as s:
        m = s.message(12, "X")      # a str, decoded from the session's code page
        m.raw, m.code, m.file       # the bytes, the library's code, the file that served it

A failure raises qrxnl.Error, with .code (positive: the library's or the
kernel's code; negative: a call the interface refuses) and the message.
A session may be shared between threads; its calls are taken one at a time.
"""

import ctypes
import os

__all__ = ["Error", "Message", "Session", "WORD", "LONG", "TEXT", "BYTES", "NULL"]

OK, E_ARGUMENT, E_BUFFER, E_SETTING, E_MEMORY, E_FAULT, E_NO_ENTRY, E_INTERNAL = 0, -1, -2, -3, -4, -5, -6, -7
WORD, LONG, TEXT, BYTES, NULL = 0, 1, 2, 3, 4
STRING_BUNDLE, DIALOG, MENU, ACCELERATORS = 1, 2, 3, 4
_CODECS = {437: "cp437", 850: "cp850", 932: "cp932"}


class _Error(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("message", ctypes.c_char * 256)]


class _Drive(ctypes.Structure):
    _fields_ = [("letter", ctypes.c_char), ("directory", ctypes.c_char_p)]


class _Settings(ctypes.Structure):
    _fields_ = [
        ("drives", ctypes.POINTER(_Drive)),
        ("drive_count", ctypes.c_size_t),
        ("dpath", ctypes.c_char_p),
        ("current_directory", ctypes.c_char_p),
        ("module_path", ctypes.POINTER(ctypes.c_char_p)),
        ("module_path_count", ctypes.c_size_t),
        ("code_page", ctypes.c_uint),
        ("builtin_files", ctypes.c_int),
        ("use_environment", ctypes.c_int),
        ("read_snapshot_limit", ctypes.c_uint32),
    ]


class _MessageInfo(ctypes.Structure):
    _fields_ = [("code", ctypes.c_uint), ("length", ctypes.c_size_t), ("file", ctypes.c_char * 260)]


class _Value(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int),
        ("number", ctypes.c_int64),
        ("text", ctypes.c_char_p),
        ("bytes", ctypes.c_void_p),
        ("size", ctypes.c_size_t),
    ]


class _CallResult(ctypes.Structure):
    _fields_ = [("ax", ctypes.c_uint16), ("dx", ctypes.c_uint16), ("dxax", ctypes.c_uint32),
                ("last_host_error", ctypes.c_uint)]


def _library_path():
    given = os.environ.get("QRXNL_LIBRARY")
    if given:
        return given
    try:
        from . import _location
        here = os.path.dirname(os.path.abspath(__file__))
        path = os.path.normpath(os.path.join(here, _location.LIBRARY_DIR, "libqrxnl.so.1"))
        if os.path.exists(path):
            return path
    except ImportError:
        pass
    return "libqrxnl.so.1"


_lib = ctypes.CDLL(_library_path())
_session_p = ctypes.c_void_p
_err_p = ctypes.POINTER(_Error)
_size_p = ctypes.POINTER(ctypes.c_size_t)
_lib.qrxnl_settings_init.argtypes = [ctypes.POINTER(_Settings)]
_lib.qrxnl_settings_init.restype = None
_lib.qrxnl_open.argtypes = [ctypes.POINTER(_Settings), ctypes.POINTER(_session_p), _err_p]
_lib.qrxnl_close.argtypes = [_session_p]
_lib.qrxnl_close.restype = None
_lib.qrxnl_message.argtypes = [_session_p, ctypes.c_char_p, ctypes.c_uint, ctypes.POINTER(ctypes.c_char_p),
                               ctypes.c_size_t, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(_MessageInfo), _err_p]
for _name in ("qrxnl_code_text", "qrxnl_string"):
    getattr(_lib, _name).argtypes = [_session_p, ctypes.c_uint, ctypes.c_char_p, ctypes.c_size_t, _size_p, _err_p]
_lib.qrxnl_resource.argtypes = [_session_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_void_p, ctypes.c_size_t,
                                _size_p, _err_p]
_lib.qrxnl_call.argtypes = [_session_p, ctypes.c_uint, ctypes.POINTER(_Value), ctypes.c_size_t,
                            ctypes.POINTER(_CallResult), _err_p]
_lib.qrxnl_probe.argtypes = [_session_p, ctypes.c_char_p, ctypes.POINTER(_Value), ctypes.c_size_t,
                             ctypes.POINTER(ctypes.c_int32), _err_p]


class Error(Exception):
    """A failure of the library or of the interface: .code and the message."""

    def __init__(self, code, message):
        super().__init__(message)
        self.code = code
        self.message = message


class Message(str):
    """A delivered message: the text, with .raw bytes, .code and .file."""

    raw = b""
    code = 0
    file = ""


def _bytes(text, codec):
    if isinstance(text, bytes):
        return text
    if not isinstance(text, str):
        raise TypeError(f"a text is str or bytes, not {type(text).__name__}")
    return text.encode(codec)


class Session:
    """A simulated process with the library loaded; close it, or use it with `with`."""

    def __init__(self, drives=None, dpath=None, directory=None, module_path=None, code_page=437,
                 builtin=True, environment=True, snapshot_limit=0):
        self._handle = None
        self.code_page = code_page
        self._codec = _CODECS.get(code_page, "latin-1")
        s = _Settings()
        _lib.qrxnl_settings_init(ctypes.byref(s))
        keep = []  # the encoded texts live until the open returns
        if drives:
            table = (_Drive * len(drives))()
            for i, (letter, directory_) in enumerate(drives.items()):
                if not isinstance(letter, str) or len(letter) != 1:
                    raise Error(E_SETTING, f"a drive is one letter; got {letter!r}")
                encoded = os.fsencode(directory_)
                keep.append(encoded)
                table[i].letter = letter.encode("ascii", "replace")
                table[i].directory = encoded
            s.drives, s.drive_count = table, len(drives)
        if dpath is not None:
            s.dpath = os.fsencode(dpath)
        if directory is not None:
            s.current_directory = os.fsencode(directory)
        if module_path:
            paths = (ctypes.c_char_p * len(module_path))(*[os.fsencode(p) for p in module_path])
            s.module_path, s.module_path_count = paths, len(module_path)
        if not isinstance(code_page, int) or code_page < 0:
            raise Error(E_SETTING, f"code page {code_page!r} is not one the kernel knows (437, 850, 932)")
        s.code_page = code_page
        s.builtin_files = 1 if builtin else 0
        s.use_environment = 1 if environment else 0
        s.read_snapshot_limit = snapshot_limit
        handle = _session_p()
        err = _Error()
        if _lib.qrxnl_open(ctypes.byref(s), ctypes.byref(handle), ctypes.byref(err)) != OK:
            raise Error(err.code, err.message.decode(self._codec, "replace"))
        self._handle = handle

    def close(self):
        if self._handle is not None:
            _lib.qrxnl_close(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()

    def _live(self):
        if self._handle is None:
            raise Error(E_ARGUMENT, "the session is closed")
        return self._handle

    def _raise(self, err):
        raise Error(err.code, err.message.decode(self._codec, "replace"))

    def message(self, number, *insertions, file="QRX.MSG", size=4096):
        """Message `number` of `file` with its insertions; Error when the library
        delivers the kernel's text for a failure instead (its .code says which)."""
        texts = [_bytes(t, self._codec) for t in insertions]
        table = (ctypes.c_char_p * max(1, len(texts)))(*texts)
        while True:
            buffer = ctypes.create_string_buffer(size)
            info = _MessageInfo()
            err = _Error()
            rc = _lib.qrxnl_message(self._live(), _bytes(file, self._codec), number, table, len(texts), buffer,
                                    size, ctypes.byref(info), ctypes.byref(err))
            if rc == E_BUFFER and info.length + 1 > size:
                size = info.length + 1
                continue
            if rc != OK:
                self._raise(err)
            raw = buffer.raw[:info.length]
            m = Message(raw.decode(self._codec, "replace"))
            m.raw, m.code, m.file = raw, info.code, info.file.decode(self._codec, "replace")
            return m

    def _text(self, function, number):
        size = 1024
        while True:
            buffer = ctypes.create_string_buffer(size)
            length = ctypes.c_size_t()
            err = _Error()
            rc = function(self._live(), number, buffer, size, ctypes.byref(length), ctypes.byref(err))
            if rc == E_BUFFER and length.value + 1 > size:
                size = length.value + 1
                continue
            if rc != OK:
                self._raise(err)
            return buffer.raw[:length.value].decode(self._codec, "replace")

    def code_text(self, code):
        """The kernel's text for a host or library code."""
        return self._text(_lib.qrxnl_code_text, code)

    def string(self, id):
        """A string of the library's catalogue."""
        return self._text(_lib.qrxnl_string, id)

    def resource(self, kind, id):
        """The stored bytes of a resource (DIALOG, MENU, ACCELERATORS, STRING_BUNDLE)."""
        length = ctypes.c_size_t()
        err = _Error()
        if _lib.qrxnl_resource(self._live(), kind, id, None, 0, ctypes.byref(length), ctypes.byref(err)) != OK:
            self._raise(err)
        buffer = ctypes.create_string_buffer(max(1, length.value))
        if _lib.qrxnl_resource(self._live(), kind, id, buffer, length.value, ctypes.byref(length),
                               ctypes.byref(err)) != OK:
            self._raise(err)
        return buffer.raw[:length.value]

    def dialog(self, id):
        return self.resource(DIALOG, id)

    def _values(self, values):
        """Native values: int (a word unless given as (LONG, n)), str or bytes
        (a text), bytearray (a block copied back), None (the null pointer),
        or an explicit (kind, value) pair."""
        table = (_Value * max(1, len(values)))()
        keep = []
        for i, v in enumerate(values):
            kind, v = v if isinstance(v, tuple) else (None, v)
            if kind is None:
                kind = NULL if v is None else WORD if isinstance(v, int) else \
                    BYTES if isinstance(v, bytearray) else TEXT
            table[i].kind = kind
            if kind in (WORD, LONG):
                table[i].number = v
            elif kind == TEXT:
                encoded = _bytes(v, self._codec)
                keep.append(encoded)
                table[i].text = encoded
            elif kind == BYTES:
                if isinstance(v, int):
                    table[i].size = v
                else:
                    block = (ctypes.c_char * len(v)).from_buffer(v)
                    keep.append(block)
                    table[i].bytes, table[i].size = ctypes.addressof(block), len(v)
        return table, keep

    def call(self, ordinal, *args):
        """Exported routine `ordinal` with native arguments; (ax, dx, dxax, last host error)."""
        table, keep = self._values(args)
        result = _CallResult()
        err = _Error()
        if _lib.qrxnl_call(self._live(), ordinal, table, len(args), ctypes.byref(result), ctypes.byref(err)) != OK:
            self._raise(err)
        del keep
        return result.ax, result.dx, result.dxax, result.last_host_error

    def probe(self, format, *values):
        """A problem report: the format letters and their values; the module's result."""
        table, keep = self._values(values)
        result = ctypes.c_int32()
        err = _Error()
        if _lib.qrxnl_probe(self._live(), _bytes(format, self._codec), table, len(values), ctypes.byref(result),
                            ctypes.byref(err)) != OK:
            self._raise(err)
        del keep
        return result.value
