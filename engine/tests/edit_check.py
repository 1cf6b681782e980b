"""What the scripts that edit archives made by outside tools share: running
the engine and the tools, and collecting failures to report at the end."""
import os, shutil, subprocess, sys, tempfile

ARC = os.environ["QB_ARC_EXE"]
# In the Windows build the engine runs under Wine.
ARC_COMMAND = ([os.environ["QB_WINE_RUN"]] if os.environ.get("QB_WINE_RUN") else []) + [ARC]
failures = []


def fail(text):
    print("FAIL:", text, file=sys.stderr)
    failures.append(text)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, stdin=subprocess.DEVNULL, **kw)


def arc(*args):
    """Runs the engine; its output as text."""
    return run([*ARC_COMMAND, *args], encoding="utf-8", errors="replace")


def arc_ok(*args, want_no_warning=False):
    """Runs the engine; true when it ends with its done line (and, when
    asked, wrote no warning line)."""
    p = arc(*args)
    lines = p.stdout.strip().splitlines()
    if p.returncode != 0 or not lines or lines[-1] != '{"op":"done","ok":true}':
        fail(f"engine {args}: {p.stdout} {p.stderr}")
        return False
    if want_no_warning and "[warn]" in p.stderr:
        fail(f"engine {args} warned: {p.stderr}")
    return True


def run_checks(prefix, *checks):
    """Runs each check with one scratch folder under the build tree, removes
    it, and ends the script with its failures."""
    work = tempfile.mkdtemp(dir=os.environ.get("QB_BINARY_DIR", "/tmp"), prefix=prefix)
    try:
        for check in checks:
            check(work)
    finally:
        shutil.rmtree(work)
    finish()


def finish():
    if failures:
        print(f"{len(failures)} failure(s)", file=sys.stderr)
        sys.exit(1)
