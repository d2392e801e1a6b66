"""The host's diagnostics from chain.apply: the runner's warnings, as Python warnings
with their fields, the results unchanged; the warnings filter makes them errors."""

import pickle
import warnings

import numpy
import pytest

import tolmara
from conftest import csv_variables, run_apply, same_bits, write_grid

PREFIX = "tolmara-apply: warning: "

# A document with something for most checks: an attribute the filter does not take,
# a range that selects nothing, "=" for "==", a variable defined twice, a NaN averaged.
DOCUMENT = """<?xml version="1.0" encoding="UTF-8"?>
<filters>
    <rangevariable name="band" range="x &gt; 1 and x &lt; 3" expression="z" type="0" colour="red"/>
    <rangevariable name="nothing" range="x &gt; 100" expression="z" type="1"/>
    <rangevariable name="assigned" range="y = 20" expression="z" type="2"/>
    <rangevariable name="band" range="x &lt; 3" expression="z" type="0"/>
</filters>
"""


def runner_warnings(err):
    return [line[len(PREFIX):] for line in err.splitlines() if line.startswith(PREFIX)]


def applied(chain, x, y, z):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = chain.apply(x, y, z)
    assert all(issubclass(w.category, tolmara.TolmaraWarning) for w in caught)
    return result, [w.message for w in caught]


@pytest.fixture
def grid(tmp_path):
    x = numpy.array([0.5, 1.5, 2.5, 3.5])
    y = numpy.array([10.0, 20.0])
    z = numpy.array([[1.0, 2.0, numpy.nan, 4.0], [5.0, 6.0, 7.0, 8.0]])
    path = tmp_path / "grid.txt"
    write_grid(path, x, y, z)
    return str(path), x, y, z


def test_a_documents_warnings_are_the_runners_and_the_results_stay(tmp_path, grid):
    path, x, y, z = grid
    document = tmp_path / "chain.xml"
    document.write_text(DOCUMENT)
    status, out, err = run_apply("--filters", str(document), "--format", "csv", path)
    assert status == 0, err
    expected = runner_warnings(err)
    assert len(expected) >= 5, err

    result, found = applied(tolmara.Chain.load(document), x, y, z)
    assert [str(w) for w in found] == expected
    kinds = [w.kind for w in found]
    assert {"ignored-attribute", "empty-range", "assignment", "redefined-variable",
            "nan-averaged"} <= set(kinds), kinds
    ignored = found[kinds.index("ignored-attribute")]
    assert (ignored.filter_position, ignored.filter_name, ignored.file, ignored.line) == (
        1, "define band", str(document), 3)
    assert found[kinds.index("empty-range")].filter_position == 2
    # The results are the runner's, warnings or not.
    runner = csv_variables(out)
    assert sorted(result) == sorted(name for _, name in runner)
    for (_, name), (_, values) in runner.items():
        assert same_bits(result[name], values), name
    # The same document as text, and the chain pickled (as it travels to a cluster's
    # workers): the same warnings, named after the document.
    again = tolmara.Chain.from_xml(DOCUMENT, source=str(document))
    assert [str(w) for w in applied(again, x, y, z)[1]] == expected
    travelled = pickle.loads(pickle.dumps(tolmara.Chain.load(document)))
    assert [str(w) for w in applied(travelled, x, y, z)[1]] == expected


@pytest.mark.parametrize("seed", range(4))
def test_random_chains_warn_as_the_runner_does(tmp_path, seed):
    rng = numpy.random.default_rng(100 + seed)
    nx, ny = int(rng.integers(1, 7)), int(rng.integers(1, 7))
    x = numpy.sort(rng.choice(numpy.linspace(-1.0, 6.0, 50), nx, replace=False))
    y = numpy.sort(rng.choice(numpy.linspace(0.0, 5.0, 40), ny, replace=False))
    z = rng.normal(size=(ny, nx))
    z[rng.random(size=z.shape) < 0.2] = numpy.nan
    chain = (tolmara.Chain()
             .define("a", range=f"x > {rng.uniform(-1, 6):.3f}", type="row")
             .define("b", range=f"y < {rng.uniform(0, 5):.3f}", type="col")
             .define("c", range="z > 0", type="single")
             .define("t", values="1 2 x", type="col")
             .define("a", range="x = 1", type="row"))
    path = tmp_path / "grid.txt"
    document = tmp_path / "chain.xml"
    write_grid(path, x, y, z)
    chain.save(document)
    status, out, err = run_apply("--filters", str(document), "--format", "csv", str(path))
    assert status == 0, err
    # Loaded from the document, warnings name its lines, as the runner's do.
    result, found = applied(tolmara.Chain.load(document), x, y, z)
    assert [str(w) for w in found] == runner_warnings(err)
    assert all(w.file == str(document) and w.line > 2 for w in found)
    built = applied(chain, x, y, z)[1]
    assert [w.kind for w in built] == [w.kind for w in found]
    assert "unread-numbers" in [w.kind for w in found]
    for (_, name), (_, values) in csv_variables(out).items():
        assert same_bits(result[name], values), name


def test_the_warnings_filter_turns_them_into_errors(grid):
    path, x, y, z = grid
    chain = tolmara.Chain().define("nothing", range="x > 100")
    with warnings.catch_warnings():
        warnings.simplefilter("error", tolmara.TolmaraWarning)
        with pytest.raises(tolmara.TolmaraWarning) as caught:
            chain.apply(x, y, z)
    assert caught.value.kind == "empty-range" and caught.value.filter_position == 1
    assert str(caught.value).startswith("filter 1 (define nothing): the range `x > 100` selects")
    # The runner's --strict fails on the same chain.
    status, _, err = run_apply("--strict", "--name", "nothing", "--range", "x > 100", path)
    assert status == 65 and "--strict" in err
    # Without warnings, "error" changes nothing.
    with warnings.catch_warnings():
        warnings.simplefilter("error", tolmara.TolmaraWarning)
        assert tolmara.Chain().define("v", range="x < 1 and z == z").apply(x, y, z)["v"][0] == 1.0


def test_warnings_point_at_the_callers_line(grid):
    _, x, y, z = grid
    chain = tolmara.Chain().define("nothing", range="x > 100")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        chain.apply(x, y, z)
        chain.apply_dataarray  # noqa: B018 -- the attribute alone warns nothing
    assert len(caught) == 1 and caught[0].filename == __file__


@pytest.mark.parametrize("settings, token, hint", [
    ({"range": "0", "value": "z +* 1"}, "*", None),
    ({"range": "x > 100", "value": "wavelength"}, "wavelength", "The names that exist: x, y, z"),
])
def test_an_expression_never_evaluated_is_still_checked_as_by_the_runner(grid, settings, token,
                                                                         hint):
    path, x, y, z = grid
    chain = tolmara.Chain().define("ok").define("bad", **settings)
    with pytest.raises(tolmara.ExpressionError) as caught:
        chain.apply(x, y, z)
    e = caught.value
    assert (e.filter_position, e.filter_name, e.token) == (2, "define bad", token)
    assert (e.hint or "").startswith(hint or "")
    assert (e.hint is None) == (hint is None)
    status, _, err = run_apply("--name", "ok", "--name", "bad", "--range", settings["range"],
                               "--value", settings["value"], path)
    assert status == 65
    assert err.splitlines()[0] == "tolmara-apply: " + str(e)


# Each trap in each kind: the filter's element in a document, and the same filter built
# with the chain's methods (None where the methods cannot make the slip).
KIND_TRAPS = [
    ("define-attribute",
     '<rangevariable name="a" range="z == z" rnage="x &gt; 1" type="2"/>', None,
     "ignored-attribute", 'the filter does not take the attribute rnage="x > 1"'),
    ("transform-attribute", '<transform fomula="z - 1"/>',
     lambda c: c.transform("z", fomula="z - 1"),
     "ignored-attribute", 'the filter does not take the attribute fomula="z - 1"'),
    ("define-assignment", '<rangevariable name="a" range="z = 100" type="2"/>',
     lambda c: c.define("a", range="z = 100", type="single"),
     "assignment", "the range assigns 100 to z; did you mean `==`?"),
    ("transform-assignment", '<transform formula="z * 2" range="x = 1"/>',
     lambda c: c.transform("z * 2", range="x = 1"),
     "assignment", "the range assigns 1 to x; did you mean `==`?"),
    ("define-empty-range", '<rangevariable name="a" range="x &gt; 5000" type="2"/>',
     lambda c: c.define("a", range="x > 5000", type="single"),
     "empty-range", "the range `x > 5000` selects no point of the grid, so the value is 0"),
    ("transform-empty-range", '<transform formula="z * 2" range="x &gt; 5000"/>',
     lambda c: c.transform("z * 2", range="x > 5000"),
     "empty-range", "the range `x > 5000` selects no point of the grid, so the transform "
                    "leaves the grid unchanged"),
]


@pytest.mark.parametrize("element, build, kind, message",
                         [trap[1:] for trap in KIND_TRAPS], ids=[trap[0] for trap in KIND_TRAPS])
def test_every_kind_warns_of_each_trap_as_the_runner_does(tmp_path, grid, element, build, kind,
                                                          message):
    path, x, y, z = grid
    if "transform" not in tolmara.Chain().kinds:
        pytest.skip("no plug-in offers the transform kind")
    document = tmp_path / "chain.xml"
    document.write_text(f"<filters>\n  {element}\n</filters>\n")
    status, _, err = run_apply("--filters", str(document), path)
    assert status == 0, err
    _, found = applied(tolmara.Chain.load(document), x, y, z)
    assert [str(w) for w in found] == runner_warnings(err)
    assert [w.kind for w in found] == [kind]
    assert found[0].message.split(": ", 2)[-1].startswith(message), found[0].message
    assert (found[0].file, found[0].line) == (str(document), 2)
    if build is None:
        return
    _, built = applied(build(tolmara.Chain()), x, y, z)
    assert [w.kind for w in built] == [kind]
    assert built[0].message.split(": ", 1)[-1].startswith(message), built[0].message
    assert (built[0].file, built[0].line) == (None, None)


def test_a_clean_chain_of_both_kinds_is_silent(grid):
    path, x, y, z = grid
    chain = tolmara.Chain().define("band", range="x > 1 and x < 3 and z == z")
    if "transform" in chain.kinds:
        chain.transform("z - band", range="x > 1")
    chain.define("after", range="x > 1 and z == z", type="single")
    _, found = applied(chain, x, y, z)
    assert found == []


@pytest.mark.parametrize("build, token, hint", [
    (lambda c: c.define("a", range="xx > 1"), "xx", "Did you mean `x`? The names that exist: x,"),
    (lambda c: c.define("band", range="x > 1").transform("z - bandd"), "bandd",
     "Did you mean `band`? The names that exist: x, y, z, _pi, _e, the variables band and"),
])
def test_an_unknown_name_gets_the_name_it_is_close_to(grid, build, token, hint):
    _, x, y, z = grid
    chain = tolmara.Chain()
    if "transform" not in chain.kinds:
        pytest.skip("no plug-in offers the transform kind")
    with pytest.raises(tolmara.ExpressionError) as caught:
        build(chain).apply(x, y, z)
    assert caught.value.token == token
    assert caught.value.hint.startswith(hint), caught.value.hint
