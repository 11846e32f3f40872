#!/usr/bin/env python3
"""The reliability checks against the real program in web mode: crash safety, then conflicts.

    run.py <trevanto binary> [crash|conflicts]

RELIABILITY_ROUNDS (default 3) is the number of crash rounds; RELIABILITY_TRIALS (default ten per
round) the trials of each conflicting pair; RELIABILITY_SEED repeats the random choices of a run.
"""
import os
import random
import shutil
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import conflicts  # noqa: E402
import crash  # noqa: E402


def main(argv):
    if len(argv) not in (2, 3) or (len(argv) == 3 and argv[2] not in ("crash", "conflicts")):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    binary = os.path.abspath(argv[1])
    which = argv[2:] or ["crash", "conflicts"]
    rounds = int(os.environ.get("RELIABILITY_ROUNDS", "3"))
    trials = int(os.environ.get("RELIABILITY_TRIALS", str(10 * rounds)))
    seed = os.environ.get("RELIABILITY_SEED") or str(random.randrange(1 << 30))
    print(f"reliability: seed {seed}, {rounds} crash rounds, {trials} trials per conflict", flush=True)

    def report(line):
        print(line, flush=True)

    failed = []
    for name in which:
        workdir = tempfile.mkdtemp(prefix=f"trevanto-{name}-")
        started = time.monotonic()
        try:
            if name == "crash":
                crash.run(binary, workdir, rounds, seed, report)
            else:
                conflicts.run(binary, workdir, trials, seed, report)
            report(f"{name}: passed in {time.monotonic() - started:.1f} s")
        except Exception as e:  # what a check found, or the program failing to start or answer
            failed.append(name)
            report(f"{name}: FAILED\n{e if isinstance(e, AssertionError) else f'{type(e).__name__}: {e}'}")
        finally:
            shutil.rmtree(workdir, ignore_errors=True)
    if failed:
        print(f"reliability: failed ({', '.join(failed)}); repeat with RELIABILITY_SEED={seed}", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
