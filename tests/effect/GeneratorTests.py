"""The parameter generator: the tables as checked in generate the same bytes every time, and a
table broken in one row stops it with the check and the row named, writing nothing.

Usage: GeneratorTests.py SOURCE_DIR (the checkout)."""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE = Path(sys.argv.pop(1)).resolve() if len(sys.argv) > 1 else Path(__file__).resolve().parents[2]
TABLES = SOURCE / "Source" / "Parameter"
GENERATOR = TABLES / "generate_parameters.py"
PROCESS_SCRIPT = SOURCE / "Script" / "ProcessParameters.js"


def run_generator(tables, output):
    return subprocess.run([sys.executable, str(GENERATOR), "--tables", str(tables), "--process-script",
                           str(PROCESS_SCRIPT), "--output", str(output)], capture_output=True, text=True)


def line_number(path, text):
    """The 1-based number of the only line holding text."""
    lines = [n for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1) if text in line]
    assert len(lines) == 1, f"{text!r} is on lines {lines} of {path.name}"
    return lines[0]


class GeneratorTest(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="nimbrel-generator-"))
        self.addCleanup(shutil.rmtree, self.work)

    def test_same_tables_give_the_same_bytes(self):
        first, second = self.work / "first", self.work / "second"
        for output in (first, second):
            result = run_generator(TABLES, output)
            self.assertEqual(result.returncode, 0, result.stderr)
        files = sorted(path.relative_to(first) for path in first.rglob("*") if path.is_file())
        self.assertEqual(len(files), 7)
        for name in files:
            self.assertEqual((first / name).read_bytes(), (second / name).read_bytes(), name)

    def test_a_broken_row_stops_the_generator_naming_check_and_row(self):
        # (table, text of the row's line, replacement, check named, where named)
        cases = [
            ("ModelGroup.md", "| 4 | Checkbox | `showPivot`", ("| 626 B |", "| 698 B |"), "distinct ids",
             "ModelGroup.md:{line}"),
            ("Packs.md", "| 16 | \"Vec3\" | `noise_amplitude`", ("| 16 |", "| 8 |"), "16-byte vectors",
             "Packs.md:{line} (NoiseConstants1.noise_amplitude)"),
            ("Packs.md", "`model_effects_splatScale_maxValue`", ("| 94 `", "| 95 `"), "source names",
             "Packs.md:{line} (ModelConstants1.model_effects_splatScale_maxValue)"),
        ]
        for table, row, (old, new), check, where in cases:
            with self.subTest(check=check):
                tables = self.work / check.replace(" ", "-")
                output = tables / "out"
                shutil.copytree(TABLES, tables, ignore=shutil.ignore_patterns("*.py"))
                path = tables / table
                line = line_number(path, row)
                lines = path.read_text(encoding="utf-8").splitlines(keepends=True)
                self.assertIn(old, lines[line - 1])
                lines[line - 1] = lines[line - 1].replace(old, new)
                path.write_text("".join(lines), encoding="utf-8")

                result = run_generator(tables, output)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"check \"{check}\" failed at ", result.stderr)
                self.assertIn(where.format(line=line), result.stderr)
                self.assertFalse(output.exists())


if __name__ == "__main__":
    unittest.main()
