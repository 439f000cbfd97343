#!/usr/bin/env python3
"""Every menu item and command word walked through a terminal with scripted answers, as a user would.

    menu_walk.py <numbrook> <computation program> [bench_dev_tools]

Each walk starts the program in a pseudo-terminal, waits for each prompt text before it types the answer
(Ctrl-C is typed as the terminal's interrupt character, so it reaches the whole foreground group), and
checks the end: the expected texts, the exit status, no death by a signal it did not send, and no answer
that a feature is missing ("not available", "not implemented"; the two menu rows that say so by design
are removed first). The walks run once on the computation program started directly and once through the
launcher; sizes are small so that the whole walk takes seconds per program. The digits of the swap-mode
runs are compared with independent ones: the same constant by its other algorithm in memory, an identity
checked in exact decimal arithmetic, and the known digits of constants/test/data.
"""
import decimal
import glob
import os
import pty
import re
import select
import shutil
import signal
import sys
import tempfile
import time

ANSI = re.compile(r"\x1b\[[0-9;]*[A-Za-z]")
# Rows that name a missing feature on purpose: the swap menu's two unselectable rows and the failure
# dialogue's rebuild choice.
BY_DESIGN = ("(Not Available Yet)", "(Not Implemented Yet)")
MISSING = re.compile(r"not available|not implemented|function not implemented", re.I)
CTRL_C = "\x03"


class WalkFailure(Exception):
    pass


class Hold:
    """The test seam NUMBROOK_TEST_HOLD (runtime/test_hold.h): a run waits at a named point, writing the
    point to the FIFO "held", until a byte comes on the FIFO "release"; the walk acts there every time
    instead of racing the run to it. Both FIFOs stay open read-write here, so the run's opens never wait."""

    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        fds = []
        for name in ("held", "release"):
            path = os.path.join(folder, name)
            os.mkfifo(path)
            fds.append(os.open(path, os.O_RDWR))
        self.held, self.release_fd = fds

    def env(self, points):
        return {"NUMBROOK_TEST_HOLD": f"{points}:{self.folder}"}

    def wait(self, output, drain, timeout):
        """Until the run holds, reading its output (drain() is False once it ends); a hang guard only."""
        deadline = time.monotonic() + timeout
        line = b""
        while not line.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0:
                raise WalkFailure("the run did not reach its hold in time")
            ready, _, _ = select.select([self.held] + ([output] if output is not None else []), [], [], left)
            if self.held in ready:
                line += os.read(self.held, 1)
            elif output in ready and not drain():
                raise WalkFailure("the run ended before its hold")
        return line.decode().strip()

    def release(self):
        os.write(self.release_fd, b"x")


# A step that waits until the run holds (the walk's env names the point).
HELD = "held"


class Terminal:
    """One program on a pseudo-terminal: wait for texts, type answers, collect the end."""

    def __init__(self, argv, cwd, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                # Ctrl-C must reach the program even when this script was started with SIGINT ignored.
                signal.signal(signal.SIGINT, signal.SIG_DFL)
                os.chdir(cwd)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.raw = b""
        self.text = ""
        self.pos = 0
        self.eof = False

    def _read(self, timeout):
        if self.eof:
            return False
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        return self.read_ready()

    def read_ready(self):
        """One read of what the program printed; False once it has ended."""
        try:
            chunk = os.read(self.fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            self.eof = True
            return False
        self.raw += chunk
        self.text = ANSI.sub("", self.raw.decode("latin-1"))
        return True

    def expect(self, wanted, timeout):
        deadline = time.monotonic() + timeout
        while True:
            at = self.text.find(wanted, self.pos)
            if at >= 0:
                self.pos = at + len(wanted)
                return
            left = deadline - time.monotonic()
            if left <= 0 or self.eof:
                raise WalkFailure(f"did not see {wanted!r}" + (" (the program ended)" if self.eof else ""))
            self._read(min(left, 0.5))

    def send(self, answer):
        os.write(self.fd, answer.encode() if answer == CTRL_C else (answer + "\n").encode())

    def kill(self):
        if self.fd is None:
            return
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.fd = None

    def finish(self, timeout):
        deadline = time.monotonic() + timeout
        while not self.eof and time.monotonic() < deadline:
            self._read(min(deadline - time.monotonic(), 0.5))
        if not self.eof:
            raise WalkFailure("did not end in time")
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        self.fd = None
        return status


class Walk:
    """args: the command line after the program; steps: (text to wait for, answer or None, or CTRL_C);
    ends: texts that must appear after the last step; status: the exit status, or -SIGNAL when the walk
    interrupts the program; prepare: called with the walk's folder before the start."""

    def __init__(self, name, args, steps=(), ends=(), status=0, timeout=60, env=None, absent=(), prepare=None,
                 cwd=None, once=False, digits=None, hold=None):
        # hold: the Hold a step HELD waits on.
        # once: a long walk (a whole I/O analysis) run on the program started directly only.
        # digits: the command word of the constant whose decimal file the walk writes, checked by check_digits.
        self.name, self.args, self.steps, self.ends, self.cwd, self.once = name, args, steps, ends, cwd, once
        self.status, self.timeout, self.env, self.absent, self.prepare = status, timeout, env or {}, absent, prepare
        self.digits, self.hold = digits, hold


def missing_feature_lines(text):
    found = []
    for line in text.splitlines():
        kept = line
        for row in BY_DESIGN:
            kept = kept.replace(row, "")
        if MISSING.search(kept):
            found.append(line.strip())
    return found


def run_walk(program, walk, folder):
    env = dict(os.environ)
    env.update({"TERM": "xterm", "COLUMNS": "80", "LINES": "40"})
    env.update(walk.env)
    if walk.prepare:
        try:
            walk.prepare(folder)
        except WalkFailure as failure:
            return [f"before the start: {failure}"], ""
    before = decimal_files(folder)
    term = Terminal([program] + walk.args, folder, env)
    problems = []
    try:
        for wanted, answer in walk.steps:
            if wanted == HELD:
                walk.hold.wait(term.fd, term.read_ready, walk.timeout)
            else:
                term.expect(wanted, walk.timeout)
            if isinstance(answer, int):
                os.kill(term.pid, answer)
            elif answer is not None:
                term.send(answer)
        for wanted in walk.ends:
            term.expect(wanted, walk.timeout)
        status = term.finish(walk.timeout)
    except WalkFailure as failure:
        problems.append(str(failure))
        term.kill()
        status = None
    if status is not None:
        if os.WIFSIGNALED(status):
            got = -os.WTERMSIG(status)
            if got != walk.status:
                problems.append(f"ended by signal {os.WTERMSIG(status)}")
        else:
            got = os.WEXITSTATUS(status)
            # The launcher ends with its shell's status of a program ended by a signal: 128 + the signal.
            if got != walk.status and not (walk.status < 0 and got == 128 - walk.status):
                problems.append(f"status {got}, expected {walk.status}")
    if walk.digits and not problems:
        problems += check_digits(walk.digits, folder, before)
    for line in missing_feature_lines(term.text):
        problems.append(f"says a feature is missing: {line!r}")
    for text in walk.absent:
        if text in term.text:
            problems.append(f"printed {text!r}")
    return problems, term.text


def main():
    numbrook, program = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    dev_tools = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    top = tempfile.mkdtemp(prefix="menu_walk.")
    failures = 0
    walked = 0

    def groups():
        for label, start in (("program", program), ("launcher", numbrook)):
            home = os.path.join(top, label)
            os.mkdir(home)
            yield label, start, [w for w in walks(home) if not (w.once and label == "launcher")], home
        home = os.path.join(top, "hostile")
        os.mkdir(home)
        yield "hostile", program, hostile_walks(home), home
        if dev_tools:
            yield "dev", dev_tools, dev_tool_walks(), top

    try:
        for label, start, group, home in groups():
            for walk in group:
                if ONLY and not re.search(ONLY, walk.name):
                    continue
                folder = walk.cwd or os.path.join(home, "run")
                os.makedirs(folder, exist_ok=True)
                began = time.monotonic()
                problems, text = run_walk(start, walk, folder)
                walked += 1
                took = time.monotonic() - began
                print(f"{label:8}  {walk.name:58}  {'FAIL' if problems else 'ok':4}  {took:6.1f} s", flush=True)
                if os.environ.get("MENU_WALK_SHOW"):
                    print(text)
                if problems:
                    failures += 1
                    for p in problems:
                        print(f"          {p}")
                    print("          last output: " + repr(text[-1500:]))
    finally:
        os.system(f"umount '{os.path.join(top, 'hostile', 'small')}' 2>/dev/null")
        shutil.rmtree(top, ignore_errors=True)
    if failures:
        print(f"{failures} of {walked} walks failed")
        return 1
    print(f"menu walk: {walked} walks, every item answered")
    return 0


DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "constants", "test", "data")
# Command word -> (key of constants_digits.txt, the other algorithm's command in memory or None).
CONSTANTS = {
    "pi": (None, ["pi", "-algorithm:1"]), "e": ("e", ["e", "-algorithm:1"]), "sqrt:3": ("sqrt3", None),
    "phi": ("phi", None), "log:2": ("log2", ["log:2", "-algorithm:1"]), "arccoth:5": (None, None),
    "apery": ("zeta3", ["apery", "-algorithm:1"]), "catalan": ("catalan", ["catalan", "-algorithm:1"]),
    "lemniscate": ("lemniscate", ["lemniscate", "-algorithm:1"]), "gamma": ("gamma", ["gamma", "-algorithm:1"]),
}
REFERENCES = {}  # command -> decimal digits of a memory-mode run


def known_digits():
    known = {}
    with open(os.path.join(DATA, "constants_digits.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, value = line.strip().split(":", 1)
                known[name] = value
    return known


def decimal_files(folder):
    """Decimal digit files of a folder and their change times."""
    return {f: os.stat(f).st_mtime_ns for f in glob.glob(os.path.join(folder, "* - Dec - *.txt"))}


def memory_digits(args, digits):
    """The decimal digits of a memory-mode run of the computation program (once per command and size)."""
    import subprocess
    key = " ".join(args) + f" -dec:{digits}"
    if key not in REFERENCES:
        folder = tempfile.mkdtemp(prefix="menu_walk_ref.")
        try:
            subprocess.run([PROGRAM, "custom"] + args + [f"-dec:{digits}", "-hex:0", "-T:4"], cwd=folder,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True, timeout=600)
            files = glob.glob(os.path.join(folder, "* - Dec - *.txt"))
            if len(files) != 1:
                raise WalkFailure(f"the memory-mode run of {key} left {files}")
            with open(files[0]) as f:
                REFERENCES[key] = f.read()
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    return REFERENCES[key]


def exact(text):
    return decimal.Decimal(text)


def check_digits(word, folder, before):
    """The decimal file the walk wrote for the constant against independent digits; a list of problems."""
    files = [f for f, t in decimal_files(folder).items() if before.get(f) != t]
    if len(files) != 1:
        return [f"{word}: expected one new decimal file, found {files}"]
    with open(files[0]) as f:
        got = f.read()
    name = os.path.basename(files[0])
    point = got.find(".")
    digits = len(got) - point - 1
    if point < 1 or digits < 1000000 or not got[point + 1:].isdigit():
        return [f"{name}: not a million digits or more after the point"]
    key, other = CONSTANTS[word]
    problems = []
    if key is not None and not got.startswith(known_digits()[key]):
        problems.append(f"{name}: differs from the known digits of {key} within their 5000")
    if word == "pi":
        with open(os.path.join(DATA, "pi_positions.txt")) as f:
            for line in f:
                pos, _, want = line.partition(" ")
                if pos.isdigit() and int(pos) <= digits and got[2 + int(pos) - 50:2 + int(pos)] != want.strip():
                    problems.append(f"{name}: the 50 digits ending at {pos} differ from the known ones")
    if other is not None:
        if got != memory_digits(other, digits):
            problems.append(f"{name}: differs from {' '.join(other)} in memory")
    # Exact decimal arithmetic: d is the value truncated to n digits, so d <= x < d + 10^-n.
    decimal.getcontext().prec = 2 * digits + 20
    decimal.getcontext().Emax = 10 * digits
    ulp = exact(f"1e-{digits}")
    d = exact(got)
    if word == "sqrt:3" and not (d * d <= 3 < (d + ulp) * (d + ulp)):
        problems.append(f"{name}: d^2 <= 3 < (d + ulp)^2 does not hold")
    if word == "phi" and not (d * d - d <= 1 < (d + ulp) * (d + ulp) - (d + ulp)):
        problems.append(f"{name}: x^2 - x = 1 does not fall between the digits and the next value")
    if word == "arccoth:5":
        # ArcCoth(5) = (Log(3) - Log(2)) / 2. Both logarithms are truncated, so the halved difference r is
        # within half a unit of x, and d <= x < d + ulp puts d strictly between r - 1.5 ulp and r + 0.5 ulp.
        log3, log2 = exact(memory_digits(["log:3"], digits)), exact(memory_digits(["log:2"], digits))
        r = (log3 - log2) / 2
        if not (r - 3 * ulp / 2 < d < r + ulp / 2):
            problems.append(f"{name}: not the truncated digits of (Log(3) - Log(2)) / 2")
    return problems


def O(answer):
    """An answer at the next "option: " prompt."""
    return ("option: ", answer)


ENTER = ("Press ENTER to continue . . .", "")


def walks(home):
    run = os.path.join(home, "run")
    d1, d2, d3 = (os.path.join(home, d) for d in ("d1", "d2", "d3"))
    for d in (d1, d2, d3):
        os.makedirs(d, exist_ok=True)
    out = os.path.join(home, "out")
    os.makedirs(out, exist_ok=True)

    def swap_files_left():
        # The path folders ("nbs-GG-P") stay; no file may.
        return [os.path.join(r, f) for d in (d1, d2, d3) for r, _, files in os.walk(d) for f in files]

    def no_swap_files(_folder=None):
        left = swap_files_left()
        if left:
            raise WalkFailure(f"files left on the swap folders: {left}")

    def leave_checkpoint(folder):
        # A swap-mode run stopped right after its first checkpoint write (the test seam ends the process
        # there as a kill would); the next start finds the checkpoint and resumes.
        import subprocess
        subprocess.run([PROGRAM, "custom", "e", "-dec:1000000", "-hex:0", "-T:2", "-mode:swap", "-M:16m",
                        "-swap:raid0", d1, d2], cwd=folder, env=dict(os.environ, NUMBROOK_TEST_STOP_AFTER_WRITE="1"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not os.path.exists(os.path.join(folder, "numbrook Checkpoint File.txt")):
            raise WalkFailure("the stopped swap-mode run left no checkpoint")

    stress_menu = [
        O("1"), ("Bytes: ", "64M"),
        O("2"), ("Threads = ", "2"),
        O("3"), ("Time (seconds) = ", "1"),
        O("4"), ("Stop on Error:", None), ("Disabled", None),
        O("4"), ("Stop on Error:", None), ("Enabled", None),
        O("5"), O("6"), O("7"), O("8"), ("You must select at least one test.", None),
        O("9"), O("10"), O("11"), ("You must select at least one test.", None),
        O("10"), ("Start Stress-Testing!", None),
        O("0"), ("Starting Continuous Stress-Test...", None),
        ("BKT Test: Passed", None), ("FFT Test: Passed", None), ("HNT Test: Passed", None),
        ("VST Test: Passed", None), ("Iteration: 1", CTRL_C),
    ]

    swap_menu_raid0 = [("option: ", "2"), ("Drives: ", "2"), ("Path  0:  ", d1), ("Path  1:  ", d2)]

    def custom_constant(choice, parameter=None, algorithm=None):
        steps = [O("1"), ("Enter your choice:", None), O(choice)]
        if parameter is not None:
            steps.append(("n = ", parameter))
        if algorithm is not None:
            steps += [O("2"), ("Algorithm: ", algorithm)]
        return steps

    custom_memory = (
        custom_constant("0", None) [:3] + [("n = ", "16"), ("This number is a perfect square.", None), ("n = ", "3")]
        + [O("2"), ("Algorithm: ", "0")]
        + custom_constant("1") + custom_constant("2", algorithm="1") + custom_constant("3", algorithm="1")
        + custom_constant("4", "3") + custom_constant("5", "7", algorithm="1") + custom_constant("6", algorithm="1")
        + custom_constant("7", algorithm="1") + custom_constant("8", algorithm="1")
        + custom_constant("9", algorithm="1")
        + [O("1"), O("10"), ("n = 2^", "5"), ("Invalid constant, or not yet implemented.", None), ENTER]
        + custom_constant("2")
        + [O("3"), ("Digits: ", "99"), ("# of digits is out of range", None), ("Digits: ", "30000")]
        + [O("4"), ("Digits: ", "20000")]
        + [O("5"), ("Threads: ", "0"), ("Please choose a number between 1 and ", None), ("Threads: ", "2")]
        + [O("6"), ("Path: ", "/proc"), ("Unable to write to path.", None), ("Path: ", out)]
        + [O("7"), ("Computation is too small for compression.", None), ENTER]
        + [O("8"), ("Ram Only", None), ("Disk Swapping", None), ("option: ", "1")]
        + [("Computation Mode:", None), ("Ram Only", None), O("0")]
    )

    custom_swap = [
        O("3"), ("Digits: ", "1000000"), O("4"), ("Digits: ", "0"), O("5"), ("Threads: ", "2"),
        O("8"), ("Disk Swapping", None), ("option: ", "2"), ("Swap Mode", None),
        O("9"), ("No swap configuration set. Will use default path.", None), ENTER,
        O("10"), ("Current Ziru-Dara Settings", None), ("The current configuration is invalid.", None),
        ("option: ", "5"), ("Please add a group first.", None), ENTER,
        ("option: ", "4"), ("choice: ", "2"),
        ("option: ", "4"), ("choice: ", "0"),
        ("option: ", "5"), ("Which Group: ", "0"), ("Path :  ", d1),
        ("option: ", "5"), ("Which Group: ", "0"), ("Path :  ", d2),
        ("Done", None), ("option: ", "6"), ("The current configuration is invalid.", None),
        ("option: ", "3"), ("Drives: ", "2"), ("Path 0:  ", d1), ("Path 1:  ", d3),
        O("9"), ("Single-Bit Parity", None), ENTER,
        O("10"), ("option: ", "1"),
        O("10"), ] + swap_menu_raid0 + [
        O("13"), ("Bytes: ", "256M"),
        # The I/O analysis before the block size falls to its 4 KiB floor, which would make it slow.
        O("11"), ("Sequential Write:", None), ("Notes:", None), ENTER,
        O("12"), ("Advanced Swap I/O Blocksize:", None), ("Bytes: ", "1K"), ("4.00 KiB", None),
        O("0"),
    ]
    swap_mul = [
        O("5"), O("3"), ENTER,
        O("1"), ("Select the type of test:", None), ("option: ", "1"), ("Multiply (N x N -> 2N)", None),
        O("2"), ("Digits: ", "50000"),
        O("3"), ("Threads: ", "2"), ("2 threads", None),
        O("4"), ("No swap configuration set. Will use default path.", None), ENTER,
        O("5"), ] + swap_menu_raid0 + [
        O("4"), ("Current Ziru-Dara Settings", None), ENTER,
        O("6"), ("Bytes: ", "64K"),
        O("7"), ("Bytes: ", "64M"),
        O("0"),
    ]
    io_menu = [
        O("2"), ("I/O Performance Analysis:", None),
        O("1"), ("Bytes: ", "64M"), ("128 MiB", None),
        O("3"), ("Threads: ", "2"),
        O("4"), ("Bytes: ", "256K"),
        O("5"), ENTER,
        O("6"), ] + swap_menu_raid0 + [
        O("0"),
    ]

    report = lambda n: os.path.join(run, f"Validation - Pi - {n}.txt")

    return [
        # The main menu, item by item.
        Walk("main 0 Benchmark Pi, multi-threaded, 1M", [],
             [O("0"), ("Select a Benchmark Type:", None), O("1"), ("I prefer SuperPi sizes", None), O("0"), O("20")],
             ["Benchmark Successful. The digits appear to be OK."]),
        Walk("main 0 Benchmark Pi, single-threaded, 2M", [],
             [O("0"), O("0"), O("0"), O("21")], ["Benchmark Successful. The digits appear to be OK."]),
        Walk("main 1 Component Stress Tester, every option", [], [O("1")] + stress_menu, status=-signal.SIGINT),
        Walk("main 2 I/O Performance Analysis, every option", [], io_menu,
             ["Sequential Write:", "Sequential Read:", "Threshold Strided Write:", "Threshold Strided Read:",
              "VST Streaming:", "Ratio      :", "Notes:"], prepare=lambda f: None, timeout=120),
        Walk("main 3 Custom, every constant and setting, memory mode", [], [O("3")] + custom_memory,
             ["Result File:"]),
        Walk("main 3 Custom, swap mode with options 8-13", [], [O("3")] + custom_swap,
             ["Result File:"], timeout=180, once=True),
        Walk("main 4 Benchmark Validator", [], [O("4"), ("Enter Path of Validation File:", report("1,048,576"))],
             ["Validation Passed!", "Computation Time:", "Total Time:"]),
        Walk("main 5 Advanced 0 Log(n) Formula Generator", [],
             [O("5"), ("Advanced Options", None), O("0"), ("n = ", "10"), ("dec = ", "1000")],
             ["Primary Formula:", "ArcCoth[", "Secondary Formula:", "Cost = "]),
        Walk("main 5 Advanced 1 Hardware Features", [], [O("5"), O("1")], ["SSE4.1", "AVX2"]),
        Walk("main 5 Advanced 2 Compilation Options", [], [O("5"), O("2"), ENTER],
             ["Global Feature Controls", "numbrook Top Level", "Objects Library", "Modules Library", "RaidFile",
              "HNT", "VST", "NTT", "MULv2:"]),
        Walk("main 5 Advanced 3 Test Swap Multiply, every option", [], swap_mul,
             ["Test Succeeded"], timeout=120, prepare=no_swap_files),
        Walk("main 6 About", [], [O("6")], ["Version", "For all overclockers:"]),
        Walk("main 7 A Word of Warning", [], [O("7")], ["A Word of Warning...", "Disclaimer:"]),
        # Every command word.
        Walk("bench (menu)", ["bench"], [O("1"), O("0"), O("20")],
             ["Benchmark Successful. The digits appear to be OK."]),
        Walk("bench 1M -T:2", ["bench", "1M", "-T:2"], [], ["Benchmark Successful. The digits appear to be OK."]),
        Walk("bench without a size", ["bench", "-T:2"], [], ["No benchmark size selected."], status=1),
        *[Walk(f"stress {t} -M:64M -T:2 -D:1", ["stress", t, "-M:64M", "-T:2", "-D:1"],
               [(f"{t} Test: Passed", None), ("Iteration: 1", CTRL_C)], status=-signal.SIGINT)
          for t in ("BKT", "FFT", "HNT", "VST")],
        Walk("stress (all four) -T:1000 -D:1", ["stress", "-M:64M", "-T:1000", "-D:1"],
             [("VST Test: ", None), ("Iteration: 1", CTRL_C)], status=-signal.SIGINT),
        Walk("benchio -M:64M -T:2 -minIO:256K -swap:raid0 d1 d2",
             ["benchio", "-M:64M", "-T:2", "-minIO:256K", "-swap:raid0", d1, d2], [],
             ["Sequential Write:", "Ratio      :", "Notes:"], timeout=120, once=True),
        Walk("custom (menu)", ["custom"], [O("3"), ("Digits: ", "10000"), O("0")], ["Result File:"]),
        *[Walk(f"custom {w} -algorithm:{a}", ["custom", w, f"-algorithm:{a}", "-dec:20000", "-hex:10000", "-T:2",
                                               "-o", out],
               [], ["Result File:"]) for w, a in
          (("sqrt:2", 0), ("phi", 0), ("goldenratio", 0), ("e", 1), ("pi", 1), ("arccoth:7", 0),
           ("log:3", 1), ("apery", 1), ("zeta(3)", 0), ("lemniscate", 1), ("catalan", 1), ("gamma", 1))],
        Walk("custom brent (refused)", ["custom", "brent"], [], ["Invalid constant, or not yet implemented."],
             status=1),
        Walk("custom sqrt:2 -dec:1100000 -C:1000000", ["custom", "sqrt:2", "-dec:1100000", "-hex:0", "-C:1000000"],
             [], ["Result File:"]),
        *[Walk(f"custom {w} -mode:swap -M -minIO -swap:raid0", ["custom", w, "-dec:1000000", "-hex:1000000", "-T:4",
                                                                  "-mode:swap", "-M:256M", "-minIO:64K",
                                                                  "-swap:raid0", d1, d2],
               [], ["Result File:"], timeout=180, prepare=no_swap_files, digits=w)
          for w in ("pi", "e", "sqrt:3", "phi", "log:2", "arccoth:5", "apery", "catalan", "lemniscate", "gamma")],
        Walk("custom e -mode:swap -swap:raid3", ["custom", "e", "-dec:1000000", "-T:2", "-mode:swap", "-M:16M",
                                                "-swap:raid3", d1, d2, d3],
             [], ["Result File:"], timeout=180, prepare=no_swap_files, digits="e"),
        Walk("resume at start-up", [], [("An unfinished computation has been found.", None), ENTER],
             ["Result File:"], timeout=180, prepare=leave_checkpoint, digits="e"),
        Walk("validate", ["validate"], [("Enter Path of Validation File:", report("1,048,576"))],
             ["Validation Passed!"]),
        Walk("about", ["about"], [], ["For all overclockers:"]),
        Walk("warning", ["warning"], [], ["A Word of Warning..."]),
        Walk("unknown word", ["Bench"], [], ["Skipping unrecognized command: Bench"], status=1),
        Walk("swap folders left empty", ["about"], [], [], prepare=no_swap_files),
    ]


def hostile_walks(home):
    """Bad input to swap mode and runs stopped or starved on the way: a clear message and a nonzero status
    every time, never a crash or a status 0, and no swap file left behind."""
    run = os.path.join(home, "run")
    d1, d2, other = (os.path.join(home, d) for d in ("d1", "d2", "other"))
    for d in (run, d1, d2, other):
        os.makedirs(d, exist_ok=True)
    a_file = os.path.join(home, "a file")
    open(a_file, "w").close()
    checkpoint = os.path.join(run, "numbrook Checkpoint File.txt")
    swap = ["custom", "e", "-dec:1000000", "-hex:0", "-T:2", "-mode:swap"]
    pi_swap = ["custom", "pi", "-dec:1000000", "-hex:0", "-T:2", "-mode:swap", "-M:4m"]

    def files(*folders):
        return sorted(os.path.join(r, f) for d in folders for r, _, fs in os.walk(d) for f in fs)

    # Runs held right after their first checkpoint write, or in the I/O analysis, where the walk acts.
    hold = Hold(os.path.join(home, "hold"))

    def only_checkpoint_files(_folder=None):
        # The records and the owner record of their folder stay with the checkpoint.
        kept = lambda name: name.startswith("nbr_checkpoint") or name == "numbrook Swap Owner.txt"
        left = [f for f in files(d1, d2) if not kept(os.path.basename(f))]
        if left:
            raise WalkFailure(f"swap files left after the stop: {left}")
        if not os.path.exists(checkpoint):
            raise WalkFailure("the checkpoint file was not kept")

    def nothing_left(_folder=None):
        left = files(d1, d2) + [f for f in os.listdir(run) if f.startswith("numbrook Checkpoint")]
        if left:
            raise WalkFailure(f"files left: {left}")

    def clean(_folder=None):
        for f in files(d1, d2):
            os.remove(f)
        for f in os.listdir(run):
            os.remove(os.path.join(run, f))

    started = []

    def start_first_run(_folder):
        clean()
        import subprocess
        first = subprocess.Popen([PROGRAM] + pi_swap + ["-swap:raid0", d1], cwd=run, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 env=dict(os.environ, **hold.env("checkpoint1")))
        started.append(first)
        # Held with its folders locked and a checkpoint on disk until first_run_ends lets it go.
        hold.wait(first.stdout.fileno(), lambda: os.read(first.stdout.fileno(), 65536) != b"", 120)

    def first_run_ends(_folder=None):
        if started:
            first = started.pop()
            hold.release()
            first.communicate(timeout=300)
            if first.returncode != 0:
                raise WalkFailure("the first run did not end with status 0")

    no_such = "No such file or directory"
    walks = [
        *[Walk(f"-swap: {what}", swap + ["-swap:raid0", path], [],
               [f"Error: This path is not writable.\r\n{path}: {reason}\r\n"], status=1)
          for what, path, reason in (("a missing folder", os.path.join(home, "missing", "x"), no_such),
                                     ("a file", a_file, "Not a directory"),
                                     ("a folder nobody may write", "/proc", no_such))],
        # Relative paths are named from the working folder; the folder taken first does not hide the refusal.
        Walk("-swap: a missing folder after a good one",
             ["custom", "pi", "-dec:1m", "-mode:swap", "-swap:raid0", "../d1", "../missing"], [],
             [f"Error: This path is not writable.\r\n{os.path.realpath(run)}/../missing: {no_such}\r\n"],
             status=1, absent=["Begin Computation"]),
        Walk("-swap: an unknown mode", swap + ["-swap:raid5", d1], [], ["Error: Unrecognized mode"], status=1),
        Walk("-swap: no path", swap + ["-swap:raid0"], [], ["Expected more parameters."], status=1),
        Walk("-swap: the same folder twice", swap + ["-M:256M", "-swap:raid0", d1, d1], [], ["Result File:"],
             prepare=clean),
        Walk("-M: below the least working memory", swap + ["-M:1K", "-swap:raid0", d1], [], ["Result File:"],
             prepare=clean),
        Walk("-M: beyond the address space", swap + ["-M:1E", "-swap:raid0", d1],
             [ENTER, ("Insufficient Memory or address space.", None), ENTER], status=1, prepare=clean),
        Walk("-mode: upper case", ["custom", "e", "-dec:1000000", "-mode:SWAP"], [],
             ["Skipping unrecognized command: SWAP"], status=1),
        Walk("-mode:swap with too few digits", ["custom", "e", "-dec:999999", "-mode:swap"], [],
             ["Error: Too few digits for swap mode."], status=1),
        Walk("-mode:swap with a refused constant", ["custom", "sqrt:16", "-dec:1000000", "-mode:swap"], [],
             ["Error: This is a perfect square."], status=1),
        Walk("Ctrl-C after a checkpoint write", pi_swap + ["-swap:raid0", d1, d2], [(HELD, CTRL_C)],
             ["Stopped by SIGINT. The checkpoint is kept"], status=-signal.SIGINT, timeout=120, prepare=clean,
             env=hold.env("checkpoint1"), hold=hold),
        Walk("  ... resumed to the end", [], [("An unfinished computation has been found.", None), ENTER],
             ["Result File:"], timeout=300, prepare=only_checkpoint_files),
        Walk("SIGTERM after a checkpoint write", pi_swap + ["-swap:raid0", d1, d2],
             [(HELD, signal.SIGTERM)], ["Stopped by SIGTERM. The checkpoint is kept"],
             status=-signal.SIGTERM, timeout=120, prepare=nothing_left, env=hold.env("checkpoint1"), hold=hold),
        Walk("  ... resumed to the end ", [], [("An unfinished computation has been found.", None), ENTER],
             ["Result File:"], timeout=300, prepare=only_checkpoint_files),
        Walk("Ctrl-C during the I/O analysis", ["benchio", "-M:64M", "-T:2", "-swap:raid0", d1],
             [("Sequential Write:", None), (HELD, CTRL_C)], ["Stopped by SIGINT."], status=-signal.SIGINT,
             prepare=nothing_left, env=hold.env("benchio"), hold=hold),
        Walk("  ... no test file left", ["about"], [], [], prepare=nothing_left),
        Walk("a second run in the same folder", pi_swap + ["-swap:raid0", d2],
             [("Another computation is running in this folder.", None), ENTER], status=1, timeout=120,
             prepare=start_first_run),
        Walk("a second start that would resume the running one", [],
             [("Another computation is running in this folder.", None), ENTER], status=1),
        Walk("a second run on the same swap folder from another folder", pi_swap + ["-swap:raid0", d1],
             [("Another computation is using the swap folder", None), ENTER], status=1, cwd=other),
        Walk("  ... the first run ends well", ["about"], [], [], prepare=first_run_ends),
    ]
    small = os.path.join(home, "small")
    os.makedirs(small, exist_ok=True)
    # Only where this user may mount a file system (root with the right to mount); skipped elsewhere.
    if os.system(f"mount -t tmpfs -o size=3m tmpfs '{small}' 2>/dev/null && umount '{small}'") == 0:

        def mount_small(_folder):
            clean()
            if os.system(f"mount -t tmpfs -o size=3m tmpfs '{small}'") != 0:
                raise WalkFailure("could not mount a small tmpfs")

        def unmount_small(_folder=None):
            os.system(f"umount '{small}'")
            clean()

        walks += [
            Walk("a full disk during a swap-mode run", pi_swap + ["-swap:raid0", small], [],
                 ["Disk is Full", "nbr_"], status=1, timeout=300, prepare=mount_small),
            Walk("  ... unmounted", ["about"], [], [], prepare=unmount_small),
        ]
    return walks


def dev_tool_walks():
    return [
        Walk("dev tables", ["tables"], [], ["BKT", "FFT", "VST"]),
        Walk("dev gamma-plan", ["gamma-plan", "10000", "13"], [], []),
        Walk("dev vst-timing", ["vst-timing"], [("Bytes: ", "64M"), ("Threads: ", "2"),
                                                ("Benchmark time (in seconds): ", "1"), ("cbitlen =", None),
                                                ("Insufficient Memory", CTRL_C)], status=-signal.SIGINT),
        Walk("dev mul1 (first sizes, then Ctrl-C)", ["mul1"], [("bench_mul1<32>(    4):", CTRL_C)], [],
             status=-signal.SIGINT),
    ]


PROGRAM = None
# A pattern of walk names to run alone (while looking into one walk).
ONLY = os.environ.get("MENU_WALK_ONLY")

if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv[2])
    sys.exit(main())
