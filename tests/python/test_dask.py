"""Chains on Dask-backed DataArrays: lazily, block by block, on a cluster of worker
processes with a memory limit, with the bits of the in-memory apply."""

import warnings

import numpy as np
import pytest

import tolmara

xarray = pytest.importorskip("xarray")
dask_array = pytest.importorskip("dask.array")
distributed = pytest.importorskip(
    "distributed", reason="dask.distributed is not installed: no cluster to run the chain on")
import distributed.diagnostics.plugin  # noqa: E402

MEMORY_LIMIT = 200_000_000


def chains():
    """(label, chain): each type of result, and a chain whose filters feed each other
    through a transform."""
    return [
        ("row", tolmara.Chain().define("band", range="x > 650 and x < 690 and z == z", type="row")),
        ("col", tolmara.Chain().define("early", range="y < 30 and z == z", type="col")),
        ("single", tolmara.Chain().define("mean", range="x > 620 and z > -0.5",
                                          value="z * 3", type="single")),
        ("chain", tolmara.Chain()
         .define("base", range="x > 700 and z == z", type="row")
         .define("level", range="y > 10 and z == z", type="col")
         .transform("z - base - level / 4", range="z == z")
         .define("peak", range="x > 640 and x < 680 and z == z", type="row")
         .define("total", range="z > 0", type="single")
         .define("typed", values=[3, 1.5, 2])),
    ]


def same_bits(a, b):
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.int64), b.view(np.int64))


@pytest.fixture(scope="module")
def grid_file(tmp_path_factory):
    """A NetCDF grid of 1200 y by 900 x values with NaN holes, whose overflow-free sums
    still differ by order: a chunked sum would show in the bits."""
    rng = np.random.default_rng(41)
    ny, nx = 1200, 900
    z = rng.normal(scale=1e3, size=(ny, nx)) * 10.0 ** rng.integers(-8, 8, size=(ny, nx))
    z[rng.random(size=z.shape) < 0.02] = np.nan
    data = xarray.DataArray(
        z, dims=["time", "wavelength"], name="signal",
        coords={"time": np.arange(ny) * 0.05, "wavelength": np.linspace(600, 720, nx)})
    path = tmp_path_factory.mktemp("dask") / "grid.nc"
    data.to_netcdf(path)
    return path


class LargestResult(distributed.diagnostics.plugin.SchedulerPlugin):
    """The largest result any task held in a worker's memory, as the workers report it."""

    def __init__(self, scheduler):
        self.largest = 0
        self.scheduler = scheduler

    def transition(self, key, start, finish, *args, **kwargs):
        if finish == "memory":
            task = self.scheduler.tasks.get(key)
            if task is not None:
                if task.nbytes > self.largest:
                    self.largest, self.key = task.nbytes, key


@pytest.fixture
def cluster():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  memory_limit=MEMORY_LIMIT, dashboard_address=None) as made:
        with distributed.Client(made) as client:
            yield made, client


def test_cluster_gives_the_in_memory_bits(grid_file, cluster):
    made, client = cluster
    plugin = LargestResult(made.scheduler)
    made.scheduler.add_plugin(plugin)
    workers = client.run(lambda dask_worker: dask_worker.memory_manager.memory_limit)
    assert sorted(workers.values()) == [MEMORY_LIMIT, MEMORY_LIMIT]

    whole = xarray.open_dataset(grid_file)["signal"].load()
    lazy = xarray.open_dataset(grid_file, chunks={"time": 100})["signal"]
    assert isinstance(lazy.data, dask_array.Array)
    for label, chain in chains():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", tolmara.TolmaraWarning)
            expected = chain.apply_dataarray(whole)
        results = chain.apply_dataarray(lazy)
        assert list(results) == list(expected), label
        for name, value in results.items():
            assert isinstance(value.data, dask_array.Array), (label, name)
            assert value.dims == expected[name].dims, (label, name)
            assert value.attrs.keys() == expected[name].attrs.keys(), (label, name)
        computed = client.compute([value.data for value in results.values()], sync=True)
        for (name, want), got in zip(expected.items(), computed):
            assert same_bits(got, want.values), (label, name, got, want.values)
    # No task held the grid whole, not even where whole rows are rechunked to whole
    # columns: a block about the size of a chunk at most, far below the worker's limit;
    # and no worker was lost to memory on the way.
    assert 0 < plugin.largest <= whole.nbytes // 4, plugin.key
    assert set(client.run(lambda: 1)) == set(workers)


@pytest.mark.parametrize("chunks", [{"y": 1}, {"x": 1}, {"y": 7, "x": 5}])
def test_any_chunking_gives_the_same_bits(chunks):
    """Rows and columns split across chunks are rechunked whole; one-row and one-column
    blocks included. Threads of one process, no cluster."""
    rng = np.random.default_rng(7)
    ny, nx = 23, 17
    z = rng.normal(size=(ny, nx))
    z[rng.random(size=z.shape) < 0.1] = np.nan
    data = xarray.DataArray(z, dims=["y", "x"],
                            coords={"y": np.arange(ny) * 2.0, "x": np.linspace(640, 700, nx)})
    measuring = tolmara.Chain()
    if "measure" in measuring.kinds:
        # Another kind's functions of y and x, after a transform.
        measuring.transform("z * z", range="z == z")
        measuring.measure("top", "max", range="x > 650", type="row")
        measuring.measure("middle", "median", range="y > 4", type="col")
    for label, chain in chains() + [("measure", measuring)]:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", tolmara.TolmaraWarning)
            expected = chain.apply_dataarray(data)
        results = chain.apply_dataarray(data.chunk(chunks))
        assert list(results) == list(expected), (label, chunks)
        for name, value in results.items():
            assert same_bits(value.compute(scheduler="threads").values, expected[name].values), \
                (label, name, chunks)


CHECKED_KINDS = {"empty-range", "empty-slices", "nan-averaged"}


def test_lazy_results_warn_as_the_in_memory_apply():
    """The checks that per-block counts decide give the in-memory apply's warnings, text
    for text, when the result is computed: empty slices for each type, NaN in a mean per
    y and as one number (a NaN share that is no multiple of 1/100, blocks of whole rows
    split unevenly). A mean per x has no NaN check on Dask."""
    ny, nx = 13, 11
    z = np.arange(ny * nx, dtype=np.float64).reshape(ny, nx) / 10
    z[2, 3] = z[5, 7] = z[5, 8] = z[11, 0] = np.nan
    data = xarray.DataArray(z, dims=["y", "x"],
                            coords={"y": np.arange(ny) * 1.5, "x": np.linspace(640, 700, nx)})
    cases = [
        ("row", tolmara.Chain().define("r", range="y > 3 and x > 645", type="row"), True),
        ("single", tolmara.Chain().define("s", range="x > 650", value="z * 2", type="single"),
         True),
        ("empty", tolmara.Chain().define("e", range="x > 5000", type="row"), True),
        ("col", tolmara.Chain().define("c", range="y < 10 and x < 690", type="col"), False),
        ("chain", tolmara.Chain().define("base", range="x > 695", type="row")
         .transform("z - base", range="y > 2")
         .define("after", range="x < 660 and y > 6", type="row"), True),
    ]
    for label, chain, nan_checked in cases:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always", tolmara.TolmaraWarning)
            chain.apply_dataarray(data)
        expected = [str(w.message) for w in caught
                    if w.message.kind in CHECKED_KINDS
                    and (nan_checked or w.message.kind != "nan-averaged")]
        assert expected, label
        for chunks in ({"y": 4}, {"y": 5, "x": 4}, {"x": 3}):
            results = chain.apply_dataarray(data.chunk(chunks))
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always", tolmara.TolmaraWarning)
                dask_array.compute(*[v.data for v in results.values()], scheduler="sync")
            got = [str(w.message) for w in caught]
            assert got == expected, (label, chunks)


def test_lazy_errors():
    data = xarray.DataArray(np.ones((4, 3)), dims=["y", "x"]).chunk({"y": 2})
    # A malformed expression is found when the chain is applied, before any block runs.
    with pytest.raises(tolmara.ExpressionError):
        tolmara.Chain().define("bad", range="x >", type="row").apply_dataarray(data)
    # A statistic over the whole grid does not split into rows.
    measuring = tolmara.Chain()
    if "measure" in measuring.kinds:
        measuring.measure("m", "median", range="1", type="single")
        with pytest.raises(ValueError, match="chunk by chunk"):
            measuring.apply_dataarray(data)
