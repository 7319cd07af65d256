"""torrenta.analyse: a specification file analysed in process gives what the
torrenta executable gives in a process of its own."""
import json
import os
import re
import subprocess
import sys
import textwrap

import pytest

import torrenta
from conftest import CASES, EXE, copy_case, executable_json, run_torrenta


@pytest.mark.parametrize("name", sorted(CASES))
def test_results_equal_the_executables_json_and_nothing_is_written(name, tmp_path, monkeypatch):
    spec = copy_case(name, tmp_path / "exe")
    copy_case(name, tmp_path / "module")
    expected = executable_json(tmp_path / "exe", spec)
    monkeypatch.chdir(tmp_path / "module")
    before = sorted(os.listdir("."))
    # Every member, the names of the files included: the same name as given
    # from the same working folder.
    assert torrenta.analyse(spec) == expected
    # No report, CSV file or temporary was created, although the
    # specification file asks for the CSV and JSON files.
    assert sorted(os.listdir(".")) == before


def test_compare_gives_what_the_executable_gives_for_compare_lines(tmp_path, monkeypatch):
    spec = copy_case("historic_weighted", tmp_path / "exe")
    copy_case("historic_weighted", tmp_path / "module")
    with open(tmp_path / "exe" / spec, "a") as f:
        f.write("COMPARE STATION GENERAL/VAR\n")
    expected = executable_json(tmp_path / "exe", spec)
    assert [c["skew_option"] for c in expected["comparisons"]] == ["STATION", "GENERAL/VAR"]
    monkeypatch.chdir(tmp_path / "module")
    assert torrenta.analyse(spec, compare=["station", "GENERAL/VAR", "WEIGHTED"]) == expected
    assert "comparisons" not in torrenta.analyse(spec)


def test_a_path_from_another_folder_finds_the_data_beside_its_spc_file(tmp_path, monkeypatch):
    spec = tmp_path / "gauge" / copy_case("willow_fork", tmp_path / "gauge")
    (tmp_path / "elsewhere").mkdir()
    status, _ = run_torrenta(tmp_path / "elsewhere", str(spec))
    assert status == 0
    expected = json.loads((tmp_path / "gauge" / "willow_fork.json").read_text())
    (tmp_path / "gauge" / "willow_fork.json").unlink()
    monkeypatch.chdir(tmp_path / "elsewhere")
    assert torrenta.analyse(spec) == expected


def masked_time(text):
    return re.sub(r"\d\d:\d\d:\d\d", "hh:mm:ss", text)


def test_outputs_true_writes_what_torrenta_writes(tmp_path, monkeypatch):
    spec = copy_case("willow_fork_all", tmp_path / "exe")
    copy_case("willow_fork_all", tmp_path / "module")
    before = set(os.listdir(tmp_path / "exe"))
    assert run_torrenta(tmp_path / "exe", spec)[0] == 0
    written = sorted(set(os.listdir(tmp_path / "exe")) - before)
    assert {os.path.splitext(n)[1] for n in written} == {".out", ".csv", ".svg", ".json"}
    monkeypatch.chdir(tmp_path / "module")
    result = torrenta.analyse(spec, outputs=True)
    assert sorted(set(os.listdir(".")) - before) == written
    for name in written:
        ours = (tmp_path / "module" / name).read_text()
        theirs = (tmp_path / "exe" / name).read_text()
        assert masked_time(ours) == masked_time(theirs), name
    assert result == json.loads((tmp_path / "module" / "willow_fork_all.json").read_text())
    # A second analysis numbers its outputs, as a rerun of torrenta does.
    torrenta.analyse(spec, outputs=True)
    assert sorted(set(os.listdir(".")) - before - set(written)) == sorted(
        n.replace("willow_fork_all", "willow_fork_all_1", 1) for n in written)


def test_the_console_lines_stay_off_standard_output(in_folder, capfd):
    torrenta.analyse(copy_case("willow_fork", in_folder))
    assert capfd.readouterr() == ("", "")


def test_an_interrupt_after_an_analysis_with_outputs_reaches_python(in_folder):
    """The outputs install signal handlers that end the process; the module
    puts the interpreter's back, so Ctrl-C stays a KeyboardInterrupt."""
    spec = copy_case("willow_fork", in_folder)
    script = textwrap.dedent(f"""
        import os, signal, time, torrenta
        torrenta.analyse({spec!r}, outputs=True)
        try:
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(10)
        except KeyboardInterrupt:
            print("KeyboardInterrupt")
    """)
    p = subprocess.run([sys.executable, "-c", script], cwd=in_folder, capture_output=True, text=True, timeout=60)
    assert (p.returncode, p.stdout.strip()) == (0, "KeyboardInterrupt"), p.stderr


PEAKS = "".join(f"Q {1951 + i} {1000 + 137 * (i * 7 % 11)}\n" for i in range(30))
STOPS = {
    "no THRESHOLD line": ("I peaks.txt\nBEGYEAR 1951\nENDYEAR 1980\n", PEAKS),
    "a reversed interval": ("I peaks.txt\nBEGYEAR 1951\nENDYEAR 1980\nTHRESHOLD 1951 1980 0 1e99\n",
                            PEAKS + "QINT 1960 5000 3000\n"),
    "an unreadable value": ("I peaks.txt\nBEGYEAR 1951\nENDYEAR 1980\nTHRESHOLD 1951 1980 0 1e99\nGENSKEW -0.1x\n",
                            PEAKS),
    "an unknown skew option": ("I peaks.txt\nBEGYEAR 1951\nENDYEAR 1980\nTHRESHOLD 1951 1980 0 1e99\n"
                               "SKEWOPT STATOIN\n", PEAKS),
    "fewer than 3 years": ("I peaks.txt\nBEGYEAR 1951\nENDYEAR 1952\nTHRESHOLD 1951 1952 0 1e99\n", PEAKS),
    "no data file": ("I missing.txt\nBEGYEAR 1951\nENDYEAR 1980\nTHRESHOLD 1951 1980 0 1e99\n", PEAKS),
}


@pytest.mark.parametrize("case", sorted(STOPS))
def test_a_stop_raises_with_the_status_message_and_console_of_torrenta(case, in_folder):
    spec_text, data_text = STOPS[case]
    (in_folder / "gauge.spc").write_text(spec_text)
    (in_folder / "peaks.txt").write_text(data_text)
    status, console = run_torrenta(in_folder, "gauge.spc")
    assert status not in (0, 6)
    before = sorted(os.listdir("."))
    with pytest.raises(torrenta.AnalysisError) as stop:
        torrenta.analyse("gauge.spc")
    assert stop.value.status == status
    assert stop.value.log == console
    if status == 1:  # an input error's message is its console line
        assert " " + stop.value.message in console.splitlines()
    assert sorted(os.listdir(".")) == before


def test_a_missing_spc_file_is_a_file_error(in_folder):
    with pytest.raises(torrenta.AnalysisError) as stop:
        torrenta.analyse("nowhere.spc")
    assert (stop.value.status, stop.value.message) == (2, "File does not exist: nowhere.spc")
    assert run_torrenta(in_folder, "nowhere.spc")[0] == 2
    with pytest.raises(ValueError, match="spec_path"):
        torrenta.analyse("")


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(spec_path=None), TypeError, "spec_path: a str, bytes or os.PathLike is needed, not None"),
    (dict(spec_path={"a": 1}), TypeError, "spec_path: a str, bytes or os.PathLike is needed, not {'a': 1}"),
    (dict(spec_path=5), TypeError, "spec_path: a str, bytes or os.PathLike is needed, not 5"),
    (dict(spec_path="\ud800.spc"), ValueError, "spec_path: 'utf-8' codec can't encode"),
    (dict(spec_path="x.spc", outputs="yes"), TypeError, "outputs: True or False is needed, not 'yes'"),
    (dict(spec_path="x.spc", outputs=None), TypeError, "outputs: True or False is needed, not None"),
    (dict(spec_path="x.spc", compare="STATION"), TypeError, "compare: a sequence of skew options, not 'STATION'"),
    (dict(spec_path="x.spc", compare=["STATION", "REGIONAL"]), ValueError,
     "compare[1]: 'REGIONAL' is not a skew option; give STATION, WEIGHTED, GENERALIZED or GENERAL/VAR"),
])
def test_an_argument_of_the_wrong_kind_raises_naming_it(kwargs, error, message, in_folder):
    with pytest.raises(error, match="^" + re.escape(message)):
        torrenta.analyse(**kwargs)
