"""cmake --install puts the module where the interpreter finds it under the
install prefix, and the installed module works."""
import os
import subprocess
import sys


def test_the_installed_module_imports_and_analyses(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ["TORRENTA_CMAKE"], "--install", os.environ["TORRENTA_BUILD_DIR"],
                    "--prefix", str(prefix)], check=True, capture_output=True)
    site = prefix / os.environ["TORRENTA_PYTHON_INSTALL_DIR"]
    examples = prefix / "share" / "doc" / "torrenta" / "examples"
    script = ("import torrenta; print(torrenta.__file__); "
              "r = torrenta.analyse('willow_fork.spc'); print(r['counts']['period_years'])")
    env = dict(os.environ, PYTHONPATH=str(site))
    p = subprocess.run([sys.executable, "-c", script], cwd=examples, env=env, capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    where, years = p.stdout.split()
    assert where.startswith(str(site) + os.sep)
    assert years == "100"
    # The worked example is installed with the example inputs.
    assert (examples / "regional_dask.py").is_file() and (examples / "wabash_lafayette.rdb").is_file()


def test_the_install_folder_is_on_the_interpreters_path_for_its_own_prefix():
    """Installed under the interpreter's own prefix (or /usr/local beside
    /usr on Debian), the module needs no PYTHONPATH."""
    import sysconfig
    rel = os.environ["TORRENTA_PYTHON_INSTALL_DIR"]
    prefixes = {sys.prefix, os.path.join(sys.prefix, "local")} if "deb_system" in sysconfig.get_scheme_names() \
        else {sys.prefix}
    path = [os.path.normpath(p) for p in sys.path]
    assert all(os.path.normpath(os.path.join(p, rel)) in path for p in prefixes)
