"""What the scripts that edit archives made by outside tools share: running
the engine and the tools, and collecting failures to report at the end."""
import os, subprocess, sys

ARC = os.environ["QB_ARC_EXE"]
failures = []


def fail(text):
    print("FAIL:", text, file=sys.stderr)
    failures.append(text)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, stdin=subprocess.DEVNULL, **kw)


def arc_ok(*args):
    """Runs the engine; true when it ends with its done line."""
    p = run([ARC, *args], text=True)
    lines = p.stdout.strip().splitlines()
    if p.returncode != 0 or not lines or lines[-1] != '{"op":"done","ok":true}':
        fail(f"engine {args}: {p.stdout} {p.stderr}")
        return False
    return True


def finish():
    if failures:
        print(f"{len(failures)} failure(s)", file=sys.stderr)
        sys.exit(1)
