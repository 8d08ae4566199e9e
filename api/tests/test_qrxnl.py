"""The Python module as a script uses it."""
import os
import subprocess
import sys
import threading

import pytest

import qrxnl

TEXT_12 = "QRX0012E: The problem determination component {} is not installed."


@pytest.fixture
def session(tmp_path):
    # An empty current directory: no QRX.MSG there serves before the built-in one.
    with qrxnl.Session(environment=False, directory=str(tmp_path)) as s:
        yield s


def test_message_is_text_with_raw_bytes_code_and_file(session):
    m = session.message(12, "X")
    assert isinstance(m, str)
    assert m.rstrip("\r\n") == TEXT_12.format("X")
    assert m.raw == m.encode("cp437")
    assert m.code == 0 and m.file == "Z:\\QRX.MSG"


def test_insertions_cross_in_the_code_page(session):
    # "é" is 0x82 in code page 437: the library sees the one byte.
    m = session.message(12, "caf\u00e9")
    assert b"caf\x82 is" in m.raw
    assert TEXT_12.format("caf\u00e9") in m


def test_long_message_grows_the_buffer(session):
    m = session.message(12, "y" * 5000)
    assert len(m.raw) > 5000 and m.raw.count(b"y") == 5000


def test_failures_raise_error_with_code_and_message(session):
    with pytest.raises(qrxnl.Error) as e:
        session.message(2, file="NONE.MSG")
    assert e.value.code == 318 and "NONE.MSG" in str(e.value)
    with pytest.raises(qrxnl.Error) as e:
        session.message(70000)
    assert e.value.code == qrxnl.E_ARGUMENT and "65535" in e.value.message
    with pytest.raises(qrxnl.Error) as e:
        session.message(12, *["a"] * 10)
    assert e.value.code == qrxnl.E_ARGUMENT
    with pytest.raises(TypeError):
        session.message(12, 5)


@pytest.mark.parametrize("settings, says", [
    ({"code_page": 999}, "code page 999"),
    ({"drives": {"D": "/nonexistent/qrxnl"}}, "not a directory"),
    ({"drives": {"DD": "/"}}, "one letter"),
    ({"directory": "/nonexistent/qrxnl"}, "not a directory"),
])
def test_bad_settings_are_errors(settings, says):
    with pytest.raises(qrxnl.Error) as e:
        qrxnl.Session(environment=False, **settings)
    assert e.value.code == qrxnl.E_SETTING and says in e.value.message


def test_drive_and_code_page(tmp_path):
    with qrxnl.Session(drives={"D": str(tmp_path)}, dpath=str(tmp_path), code_page=850, environment=False) as s:
        assert s.message(12, "X").file.endswith(":\\QRX.MSG")


def test_closed_session_is_an_error():
    s = qrxnl.Session(environment=False)
    s.close()
    with pytest.raises(qrxnl.Error) as e:
        s.message(12)
    assert "closed" in e.value.message
    s.close()  # twice is harmless


def test_strings_dialogs_code_texts(session):
    assert session.string(17154) == "Subvector is corrupt. %1 bytes indicated when only %2 remain."
    assert b"Hardware Information" in session.dialog(8960)
    assert "The system cannot find the file named." in session.code_text(2)
    with pytest.raises(qrxnl.Error) as e:
        session.string(65535)
    assert e.value.code == qrxnl.E_NO_ENTRY


def test_call_with_native_arguments(session):
    block = bytearray(4)
    ax, dx, dxax, last = session.call(176, 0xBEEF, block, 16, 4)
    assert bytes(block) == b"BEEF"
    with pytest.raises(qrxnl.Error) as e:
        session.call(176, 1)
    assert "takes 4 argument(s)" in e.value.message


def test_probe_reports_a_problem(session):
    log = os.environ["QRX_PROBLEM_LOG"]
    if os.path.exists(log):
        os.remove(log)
    assert session.probe("sp", "PYTHON", None) == 1
    assert "PYTHON" in open(log).read()


def test_threads_share_one_session(session):
    wrong = []

    def ask(t):
        for i in range(100):
            word = f"T{t}R{i}"
            if not session.message(12, word).startswith(TEXT_12.format(word)):
                wrong.append(word)

    threads = [threading.Thread(target=ask, args=(t,)) for t in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    assert not wrong


def test_a_second_process_uses_the_module(tmp_path):
    # A fresh interpreter, as a user's script starts, with the environment's DPATH.
    script = "import qrxnl; print(qrxnl.Session().message(12, 'CHILD'))"
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, DPATH=""), cwd=tmp_path)
    assert out.returncode == 0, out.stderr
    assert TEXT_12.format("CHILD") in out.stdout
