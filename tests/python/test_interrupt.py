"""Ctrl-C during a call: the call raises KeyboardInterrupt promptly and
leaves no file behind."""
import _thread
import os
import random
import signal
import threading
import time

import pytest

import torrenta

# A record screened by the multiple Grubbs-Beck test, whose p-values take
# most of the analysis.  Ctrl-C is sent at fractions of the time an
# uninterrupted call takes on this machine, so that it lands inside the
# call however fast the analysis is.
N = 9000
_r = random.Random(11)
YEARS = list(range(1, 1 + N))
FLOWS = [round(_r.lognormvariate(8, 0.8), 1) for _ in range(N)]


def write_gauge(folder):
    (folder / "slow.txt").write_text("".join(f"Q {y} {q}\n" for y, q in zip(YEARS, FLOWS)))
    (folder / "slow.spc").write_text(f"I slow.txt\nSTATION Slow Creek\nBEGYEAR {YEARS[0]}\nENDYEAR {YEARS[-1]}\n"
                                     f"THRESHOLD {YEARS[0]} {YEARS[-1]} 0 1e99\nLOTYPE MGBT\n"
                                     "JSON YES\nCSV YES\nPLOT YES\n")
    return folder / "slow.spc"


def send_sigint():
    os.kill(os.getpid(), signal.SIGINT)


def duration_of(run):
    start = time.perf_counter()
    run()
    return time.perf_counter() - start


def interrupted_after(delay, run, send):
    """Runs run() with Ctrl-C sent `delay` seconds in; returns the seconds
    from the signal to the KeyboardInterrupt."""
    sent = []

    def fire():
        sent.append(time.perf_counter())
        send()

    timer = threading.Timer(delay, fire)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            run()
        return time.perf_counter() - sent[0]
    finally:
        timer.cancel()


@pytest.mark.parametrize("send", [send_sigint, _thread.interrupt_main], ids=["sigint", "interrupt_main"])
def test_ctrl_c_ends_a_spec_file_analysis_within_a_tenth_of_a_second_leaving_no_file(send, tmp_path):
    (tmp_path / "timing").mkdir()
    timing = write_gauge(tmp_path / "timing")
    duration = duration_of(lambda: torrenta.analyse(str(timing), outputs=True))
    spec = write_gauge(tmp_path)
    before = sorted(os.listdir(tmp_path))
    for i in range(5):
        late = interrupted_after(duration * (0.2 + 0.1 * i), lambda: torrenta.analyse(str(spec), outputs=True), send)
        assert late < 0.1, (i, late)
        assert sorted(os.listdir(tmp_path)) == before, i


def test_ctrl_c_ends_a_record_analysis_and_the_next_call_is_whole():
    run = lambda: torrenta.analyse_record(YEARS, FLOWS, lotype="MGBT")  # noqa: E731
    late = interrupted_after(0.4 * duration_of(run), run, send_sigint)
    assert late < 0.1
    few = dict(years=YEARS[:40], flows=FLOWS[:40])
    assert torrenta.analyse_record(**few) == torrenta.analyse_record(**few)
    assert torrenta.analyse_record(**few)["warnings"] == []


def test_a_call_on_another_thread_runs_through_ctrl_c_of_the_main_thread():
    # KeyboardInterrupt goes to the main thread only; the worker's analysis
    # is not cut short.
    few = dict(years=YEARS[:60], flows=FLOWS[:60], lotype="MGBT")
    expected = torrenta.analyse_record(**few)
    got = []
    worker = threading.Thread(target=lambda: got.append(torrenta.analyse_record(**few)))
    worker.start()
    with pytest.raises(KeyboardInterrupt):
        send_sigint()
        time.sleep(5)
    worker.join()
    assert got == [expected]
