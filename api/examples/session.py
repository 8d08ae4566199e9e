"""A Python session with the library: a message, its bytes, a failure."""
import qrxnl

with qrxnl.Session() as s:
    m = s.message(12, "QRXPD")
    print(m.strip())
    print(f"{len(m.raw)} bytes from {m.file}, code {m.code}")
    print(s.string(17154))
    try:
        s.message(1, file="NOWHERE.MSG")
    except qrxnl.Error as e:
        print(f"code {e.code}: {e}")
