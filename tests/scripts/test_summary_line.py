"""A part's summary line (parts.sh's summary_of, from ctest's log and its
LastTest.log): ctest's own line when every test ran; else the tests
passed, failed and not run of all, each test not run with why: a
GoogleTest case's GTEST_SKIP() message (or where it skipped, when it gave
none), any other test's last line. The tests here are those of a
throwaway ctest project, each writing what such a test writes."""

import pathlib
import shutil
import subprocess
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
PARTS = ROOT / "scripts" / "parts.sh"


def gtest(case, *message):
    """What a GoogleTest case that calls GTEST_SKIP() << MESSAGE writes
    (GoogleTest 1.12 and later), run alone, as gtest_discover_tests runs
    each."""
    return "\n".join([
        "Running main() from ./googletest/src/gtest_main.cc",
        f"Note: Google Test filter = {case}",
        "[==========] Running 1 test from 1 test suite.",
        f"[ RUN      ] {case}",
        "/home/someone/uchaine/tests/unit/test_chaine.cpp:126: Skipped",
        *message,
        f"[  SKIPPED ] {case} (0 ms)",
        "[==========] 1 test from 1 test suite ran. (0 ms total)",
        "[  PASSED  ] 0 tests.",
        "[  SKIPPED ] 1 test, listed below:",
        f"[  SKIPPED ] {case}",
    ])


# Each test: its name, what it writes, its status, and how ctest takes it
# for not run (SKIP_REGULAR_EXPRESSION, as gtest_discover_tests gives, or
# SKIP_RETURN_CODE 77).
TESTS = [
    ("passes", "all went well", 0, None),
    ("gtest_with_why", gtest("Suite.WithWhy", "known only under AddressSanitizer,", "with its header"), 0, "gtest"),
    ("gtest_without_why", gtest("Suite.WithoutWhy", ""), 0, "gtest"),
    ("gtest_why_then_a_blank", gtest("Suite.WhyThenABlank", "known only under AddressSanitizer", ""), 0, "gtest"),
    ("fails", "went wrong", 1, None),
    ("cannot_run", "building the root\nnot root, and no sudo that asks no password: cannot run here", 77, "77"),
]


@pytest.fixture(scope="module")
def run(tmp_path_factory):
    """The throwaway project run by ctest: its log and its summary line."""
    project = tmp_path_factory.mktemp("project")
    lines = ["cmake_minimum_required(VERSION 3.25)", "project(summary NONE)", "enable_testing()"]
    for name, output, status, skip in TESTS:
        (project / f"{name}.txt").write_text(output + "\n")
        lines.append(f'add_test(NAME {name} COMMAND sh -c "cat {name}.txt; exit {status}")')
        if skip == "gtest":
            lines.append(f'set_tests_properties({name} PROPERTIES SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]")')
        elif skip == "77":
            lines.append(f"set_tests_properties({name} PROPERTIES SKIP_RETURN_CODE 77)")
    (project / "CMakeLists.txt").write_text("\n".join(lines) + "\n")
    build = project / "build"
    subprocess.run([shutil.which("cmake"), "-S", project, "-B", build], check=True, capture_output=True)
    for name, *_ in TESTS:
        shutil.copy(project / f"{name}.txt", build)
    log = project / "ctest.log"
    with open(log, "w") as out:
        subprocess.run([shutil.which("ctest"), "--test-dir", build, "-j", "4"], stdout=out, stderr=subprocess.STDOUT)
    summary = subprocess.run(["bash", "-c", '. "$1"; summary_of "$2"', "bash", PARTS, log],
                             check=True, capture_output=True, text=True).stdout
    return log.read_text(), summary


def test_counts_and_why_each_did_not_run(run):
    log, summary = run
    assert "(Skipped)" in log, f"ctest skipped none of the tests: {log}"
    assert summary == textwrap.dedent("""\
        1 of 6 tests passed, 1 failed, 4 not run: gtest_with_why (known only under AddressSanitizer, with its header); \
gtest_without_why (test_chaine.cpp:126); gtest_why_then_a_blank (known only under AddressSanitizer); cannot_run (not root, and no sudo that asks no password: cannot run here)
        """)


def test_ctest_own_line_when_all_ran(tmp_path):
    log = tmp_path / "ctest.log"
    log.write_text("Test project /build\n 1/1 Test #1: a ....   Passed    0.01 sec\n\n"
                   "100% tests passed, 0 tests failed out of 1\n\nTotal Test time (real) =   0.02 sec\n")
    summary = subprocess.run(["bash", "-c", '. "$1"; summary_of "$2"', "bash", PARTS, log],
                             check=True, capture_output=True, text=True).stdout
    assert summary == "100% tests passed, 0 tests failed out of 1\n"
