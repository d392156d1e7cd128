#!/usr/bin/env python3
"""Runs one unittest module (verbose) for ctest and tells ctest how it went:
0 when its tests passed, 1 when one failed, and SKIPPED (77, the tests'
SKIP_RETURN_CODE) when not one of them could run, so that a module whose
every test skipped is reported as skipped, never as passed.

    run_unittest.py MODULE   (run from the module's directory)
"""

import sys
import unittest

SKIPPED = 77


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    sys.path.insert(0, ".")
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
