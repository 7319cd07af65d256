"""The worked example examples/regional_dask.py: a downloaded RDB file read
with pandas, and generated gauges analysed on a Dask local cluster."""
import os
import subprocess
import sys

import pytest

import torrenta
from conftest import SOURCE, without_file_names

EXAMPLES = SOURCE / "examples"
sys.path.insert(0, str(EXAMPLES))
import regional_dask  # noqa: E402


@pytest.fixture
def workers_import_the_example(monkeypatch):
    """The worker processes of the cluster import the example's functions
    by name, so they need its folder on their path too."""
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([str(EXAMPLES), os.environ["PYTHONPATH"]]))


def test_the_rdb_file_read_with_pandas_gives_the_results_of_torrenta_import(in_folder):
    rdb = EXAMPLES / "wabash_lafayette.rdb"
    subprocess.run([os.environ["TORRENTA_IMPORT_EXE"], str(rdb)], cwd=in_folder, check=True,
                   stdin=subprocess.DEVNULL, capture_output=True)
    imported = without_file_names(torrenta.analyse("03335500.spc"))
    ours = without_file_names(regional_dask.analyse_rdb(rdb))
    # The two settings the importer adds that analyse_record has no argument for.
    assert (imported["settings"].pop("site"), imported["settings"].pop("units")) == ("03335500", "ft3/s")
    assert (ours["settings"].pop("site"), ours["settings"].pop("units")) == (None, None)
    assert ours == imported


def test_twenty_gauges_on_two_worker_processes_equal_single_process_results(workers_import_the_example):
    from dask.distributed import Client, LocalCluster
    gauges = regional_dask.generate_gauges(20)
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        table = regional_dask.regional_summary(client, gauges)
    single = [regional_dask.summarise(g) for g in gauges]
    assert len(table) == 20
    assert table.to_dict("records") == single
    assert (table["status"] == 0).all()


def test_the_script_runs_as_the_readme_shows(workers_import_the_example):
    p = subprocess.run([sys.executable, str(EXAMPLES / "regional_dask.py"), "--gauges", "3"],
                       capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
    assert p.returncode == 0, p.stderr
    assert "WABASH RIVER AT LAFAYETTE" in p.stdout
    assert all(f"gauge {k:03d}" in p.stdout for k in range(3))
