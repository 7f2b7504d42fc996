#!/usr/bin/python3
"""The station's benchmark. bench/run.sh builds everything and runs this
inside its sandbox (private mount and process namespaces with the platform
marker, a virtual display, a private PulseAudio server and a throwaway HOME),
where the station hears a student speaking; this script drives the station
and the bare window, measures and writes bench/RESULTS.md.

The programs are driven by bench/driver (preloaded into them): it presses
buttons, fills in fields and answers message boxes by object name, and gives
monotonic time stamps of window exposures and clicks. procwatch times the
moment a capture program runs. Nothing of the station is changed or
configured for the bench.
"""

import argparse
import glob
import json
import os
import platform
import pwd
import re
import select
import shlex
import signal
import statistics
import subprocess
import sys
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")

# The texts the station shows, as the operator reads them.
NOTICE = "Перед началом тестовой записи"
ASK_TEST = "Провести тестовую запись звука?"
ASK_QUALITY = "Вас устраивает качество записи?"
TEST_DONE = "Тестовая запись выполнена!"
ASK_SHIFT = "Начать основную запись смены?"
ASK_STOP_SHIFT = "Остановить основную запись смены?"
SHIFT_DONE = "Основная запись смены завершена! Отчёт сформирован."
ASK_ANSWER = "Начать запись ответа обучающегося?"
ASK_STOP_ANSWER = "Остановить запись ответа обучающегося?"
ANSWER_DONE = "Запись ответа обучающегося завершена!"
RECOVERED = "Прошлый запуск программы записи завершился аварийно"
CLASS_NAME = "9А"
MUTED = "Звук микрофона"

# Qt's environment. The station turns OpenGL, X's shared memory (MIT-SHM)
# and GLib's event loop off for itself before Qt starts; a bare window is
# measured with the same settings, and beside that both run on Qt's
# defaults (for the station the driver then keeps it from making them).
QT_CHOICES = ("QT_XCB_GL_INTEGRATION", "QT_XCB_NO_MITSHM", "QT_NO_GLIB")
STATION_ENV = {"QT_XCB_GL_INTEGRATION": "none", "QT_XCB_NO_MITSHM": "1", "QT_NO_GLIB": "1"}
ON_QT_DEFAULTS = {"BENCH_QT_DEFAULTS": "1"}

# The same captures the station runs, started from a shell.
SHELL_SHIFT = "arecord --format=cd --file-type raw | lame -r - {out}"
SHELL_ANSWER = "ffmpeg -f pulse -i default -ac 2 -flush_packets 1 -y {out}"


class BenchError(Exception):
    pass


BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
VOICE_FIXTURE = os.path.join(BENCH_DIR, "..", "tests", "sound", "voice-fixture.sh")
# Each sound of the room is made once per run, this long, and played again
# and again.
ROOM_SECONDS = 120
NO_VOICE = "Микрофон не слышит голоса"


class Room:
    """What the captures hear, in place of the private server's tone: a
    student speaking (Russian speech with pauses of 1-3 s), as in an exam
    room; a station that listens for a voice warns after a minute of sound
    without one. `hum()` cuts the speech off for a mains hum alone, as a
    dead input gives. The monitor is heard at its full volume, so each
    sound records at its own level (speech -22 dBFS, hum -37 dBFS)."""

    def __init__(self, work):
        self.sounds = {}
        for kind in ("speech", "hum"):
            self.sounds[kind] = os.path.join(work, f"room-{kind}.wav")
            subprocess.run([VOICE_FIXTURE, kind, str(ROOM_SECONDS), self.sounds[kind]],
                           check=True, stdout=subprocess.DEVNULL)
        modules = subprocess.run(["pactl", "list", "short", "modules"], check=True,
                                 capture_output=True, text=True).stdout
        for line in modules.splitlines():
            index, _, rest = line.partition("\t")
            if rest.startswith("module-sine"):
                subprocess.run(["pactl", "unload-module", index], check=True)
        subprocess.run(["pactl", "set-source-volume", "null.monitor", "100%"], check=True)
        self.player = None
        self.speak()

    def _play(self, kind):
        self.stop()
        self.player = subprocess.Popen(
            ["/bin/sh", "-c", 'while paplay --device=null "$1"; do :; done', "room", self.sounds[kind]],
            stdin=subprocess.DEVNULL, start_new_session=True)
        return now_ns()

    def speak(self):
        return self._play("speech")

    def hum(self):
        return self._play("hum")

    def stop(self):
        if self.player:
            os.killpg(self.player.pid, signal.SIGTERM)  # the loop and its player
            self.player.wait()
            self.player = None


def now_ns():
    return time.monotonic_ns()


def sleep_until(t_ns):
    left = (t_ns - now_ns()) / 1e9
    if left > 0:
        time.sleep(left)


def log(*words):
    print("bench:", *words, flush=True)


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append("\n" if text[i + 1] == "n" else text[i + 1])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


class Driven:
    """A program run with the driver preloaded, and the line protocol to it."""

    def __init__(self, argv, opts, tag, env=None):
        self.tag = tag
        fifo_in = os.path.join(opts.work, tag + ".in")
        fifo_out = os.path.join(opts.work, tag + ".out")
        for path in (fifo_in, fifo_out):
            if os.path.exists(path):
                os.unlink(path)
            os.mkfifo(path)
        # Read-write opens: neither side waits for the other or sees an end.
        self.cmd = os.open(fifo_in, os.O_RDWR)
        self.rep = os.open(fifo_out, os.O_RDWR | os.O_NONBLOCK)
        self.buf = b""
        self.events = []
        env = dict(os.environ, LD_PRELOAD=opts.driver,
                   BENCH_DRIVER_IN=fifo_in, BENCH_DRIVER_OUT=fifo_out, **(env or {}))
        self.log = open(os.path.join(opts.work, tag + ".log"), "ab")
        self.t_start = now_ns()
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        self.qt_version = None

    def _line(self, deadline):
        while b"\n" not in self.buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BenchError(f"{self.tag}: no answer from the driver in time")
            ready, _, _ = select.select([self.rep], [], [], min(left, 0.5))
            if ready:
                self.buf += os.read(self.rep, 65536)
            elif self.proc.poll() is not None:
                raise BenchError(f"{self.tag}: the program exited ({self.proc.returncode})")
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode("utf-8")

    def _reply(self, timeout):
        deadline = time.monotonic() + timeout
        while True:
            line = self._line(deadline)
            kind = line.split(" ", 1)[0]
            if kind in ("ready", "mark", "expose"):
                self._event(line)
                continue
            return line

    def _event(self, line):
        words = line.split(" ", 3)
        if words[0] == "ready":
            self.qt_version = words[2]
        self.events.append(words)

    def request(self, command, timeout=10):
        os.write(self.cmd, (command + "\n").encode("utf-8"))
        line = self._reply(timeout + 5)
        kind, _, rest = line.partition(" ")
        if kind in ("error", "timeout"):
            raise BenchError(f"{self.tag}: '{command}' -> {line}")
        return kind, rest

    def milestones(self):
        """Start-up milestones in ms after the spawn: QApplication made, main
        window and message box construction started."""
        found = {}
        for event in self.events:
            if event[0] == "ready":
                found["app"] = (int(event[1]) - self.t_start) / 1e6
            elif event[0] == "mark":
                found[event[2]] = (int(event[1]) - self.t_start) / 1e6
        return found

    def expose(self, cls=None, timeout=30):
        """Time of the first exposure of a window (of class `cls`)."""
        deadline = time.monotonic() + timeout
        seen = 0
        while True:
            for event in self.events[seen:]:
                if event[0] == "expose" and (cls is None or event[2] == cls):
                    return int(event[1]), event[2]
            seen = len(self.events)
            self._event(self._line(deadline))

    # Operator actions.
    def box(self, expected, timeout=10):
        _, rest = self.request(f"box {int(timeout * 1000)}", timeout)
        t, _, text = rest.partition(" ")
        text = unescape(text)
        if expected not in text:
            raise BenchError(f"{self.tag}: expected a box with '{expected}', got '{text}'")
        return int(t), text

    def answer(self, button):
        _, rest = self.request(f"answer {button}")
        return int(rest)

    def click(self, name):
        _, rest = self.request(f"click {name}")
        return int(rest)

    def set(self, name, text):
        self.request(f"set {name} {text}")

    def text(self, name):
        _, rest = self.request(f"text {name}")
        t, _, text = rest.partition(" ")
        return int(t), unescape(text)

    def wait_text(self, name, text, timeout):
        try:
            _, rest = self.request(f"wait {name} {int(timeout * 1000)} {text}", timeout)
        except BenchError as error:
            # A clock stands still while a box its timer opened is up.
            try:
                _, box = self.request("box 100")
                error = BenchError(f"{error}; a box is open: {unescape(box)}")
            except BenchError:
                pass
            raise error
        return int(rest.split(" ", 1)[0])

    def stalls(self, then=""):
        """The driver's stall watch: lateness of its first run (the start-up
        until an event loop first ran) and the longest one after that, in
        ms, and how many runs were more than 50 ms late."""
        _, rest = self.request(f"stalls {then}".strip())
        words = rest.split()
        return {"first": float(words[1]), "longest": float(words[2]),
                "over50": int(words[4]), "ticks": int(words[5]),
                "own": float(words[6]), "own_over50": int(words[7])}

    def vm(self, field):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise BenchError(f"no {field} for {self.pid}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for fd in (self.cmd, self.rep):
            os.close(fd)
        self.log.close()


def pids_named(name):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/comm") as comm:
                    if comm.read().strip() == name:
                        found.append(int(entry))
            except OSError:
                pass
    return found


def end_captures():
    """Ends what a killed station left recording (only this sandbox's own
    processes are visible here) and waits until they are gone."""
    for name in ("arecord", "ffmpeg", "ffplay"):
        subprocess.run(["pkill", "-x", name], check=False)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if not any(pids_named(n) for n in ("arecord", "lame", "ffmpeg", "ffplay")):
            return
        time.sleep(0.05)
    for name in ("arecord", "lame", "ffmpeg", "ffplay"):
        subprocess.run(["pkill", "-KILL", "-x", name], check=False)


class ProcWatch:
    def __init__(self, opts, name, timeout_ms=5000):
        self.name = name
        self.proc = subprocess.Popen([opts.procwatch, str(timeout_ms), name],
                                     stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise BenchError("procwatch did not start")

    def seen(self):
        line = self.proc.stdout.readline().split()
        self.proc.wait()
        if len(line) != 2:
            raise BenchError(f"{self.name} was not seen running")
        return int(line[0]), int(line[1])


def mp3_duration(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                          "-of", "default=noprint_wrappers=1:nokey=1", path],
                         capture_output=True, text=True, check=True).stdout.strip()
    return float(out)


def hms(seconds):
    return f"{seconds // 3600:02d}:{seconds % 3600 // 60:02d}:{seconds % 60:02d}"


def ms(seconds):
    return f"{seconds // 60:02d}:{seconds % 60:02d}"


def seconds_of(text):
    total = 0
    for part in text.strip().split(":"):
        total = total * 60 + int(part)
    return total


def cpu_ticks(pid):
    """utime + stime of the process itself (all its threads, no children)."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def runtime_ns(pid):
    """CPU time of all threads of the process in ns, from the scheduler."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                total += int(schedstat.read().split()[0])
        except OSError:
            pass
    return total


def thread_runtimes_ns(pid):
    """CPU time in ns of each thread of the process, by thread name."""
    found = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as name:
                comm = name.read().strip()
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                found[comm] = found.get(comm, 0) + int(schedstat.read().split()[0])
        except OSError:
            pass
    return found


# ----------------------------------------------------------------------------
# The station's steps, as an operator takes them.

class Station:
    def __init__(self, opts, tag, program=None, recovered=False, env=None):
        self.opts = opts
        self.d = Driven([program or opts.program], opts, tag, env)
        self.t_first, self.first_cls = self.d.expose()
        if recovered:
            # A station killed before left its captures running: this one
            # ends them first and says so, before its usual notice.
            self.d.box(RECOVERED, timeout=30)
            self.d.answer("Ok")
        t_box, _ = self.d.box(NOTICE)
        self.t_notice_answered = self.d.answer("Ok")
        self.t_main, _ = self.d.expose("ExampleApp")
        self.notice_open_ns = self.t_notice_answered - t_box
        self.shifts = 0
        self.answers = 0

    @property
    def recordings(self):
        return os.path.join(os.environ["HOME"], "Музыка", "ТАЛВО")

    def sound_test(self, incidents):
        d = self.d
        for attempt in range(3):
            d.click("BtnStartTestRecord")
            d.box(ASK_TEST)
            d.answer("Yes")
            _, text = d.box("", timeout=40)
            if ASK_QUALITY in text:
                break
            # An operator would try again; the bench does too, and says so.
            incidents.append(f"{d.tag}: sound test {attempt + 1} failed: "
                             + text.split(chr(10))[0])
            d.answer("Ok")
        else:
            raise BenchError("the sound test failed three times")
        d.answer("Yes")
        _, info = d.text("LabelTestInfo")
        if info != TEST_DONE:
            raise BenchError(f"sound test not accepted: {info}")

    def start_shift(self):
        d = self.d
        self.shifts += 1
        d.set("EditChange", str(self.shifts))
        d.set("EditFlow", "1")
        d.set("EditRoom", "12")
        d.click("BtnStartMainRecord")
        d.box(ASK_SHIFT)
        watch = ProcWatch(self.opts, "arecord")
        t_yes = d.answer("Yes")
        _, t_run = watch.seen()
        return t_yes, (t_run - t_yes) / 1e6

    def stop_shift(self):
        d = self.d
        d.click("BtnStopMainRecord")
        d.box(ASK_STOP_SHIFT)
        _, shown = d.text("LabelMainTimer")
        t_stop = d.answer("Yes")
        d.box(SHIFT_DONE, timeout=15)
        d.answer("Ok")
        return t_stop, seconds_of(shown)

    def start_answer(self):
        d = self.d
        self.answers += 1
        d.set("EditStudentClass", CLASS_NAME)
        d.set("EditStudentName", f"Ученик {self.answers}")
        d.click("BtnStartStudentRecord")
        d.box(ASK_ANSWER)
        watch = ProcWatch(self.opts, "ffmpeg")
        t_yes = d.answer("Yes")
        _, t_run = watch.seen()
        return t_yes, (t_run - t_yes) / 1e6

    def stop_answer(self):
        d = self.d
        d.click("BtnStopStudentRecord")
        d.box(ASK_STOP_ANSWER)
        t_stop = d.answer("Yes")
        d.box(ANSWER_DONE, timeout=15)
        d.answer("Ok")
        _, duration = d.text("LabelDurationAnswer")
        return t_stop, seconds_of(duration.split("->")[-1])

    def shift_mp3s(self):
        return set(glob.glob(os.path.join(self.recordings, "*.mp3")))

    def answer_mp3s(self):
        return set(glob.glob(os.path.join(self.recordings, "*", "*.mp3")))

    def close(self):
        self.d.stop()
        end_captures()


def new_file(before, after):
    added = sorted(after - before)
    if len(added) != 1:
        raise BenchError(f"expected one new recording, found {added}")
    return added[0]


# ----------------------------------------------------------------------------
# The measurements.

def opengl_loaded(pid):
    """True when the process has loaded one of Qt's OpenGL integrations for
    X: Qt does on its defaults, and not with QT_XCB_GL_INTEGRATION=none."""
    with open(f"/proc/{pid}/maps") as maps:
        return any("libqxcb-glx-integration" in line or "libqxcb-egl-integration" in line
                   for line in maps)


def check_settings(d, on_defaults):
    """The bench's settings of Qt took effect: OpenGL loaded on Qt's
    defaults only (for the station, the driver kept its own settings)."""
    if opengl_loaded(d.pid) != on_defaults:
        raise BenchError(f"{d.tag}: OpenGL {'not ' if on_defaults else ''}loaded, "
                         f"though {'on' if on_defaults else 'off'} by the bench's settings")


def measure_startup(opts, r):
    log(f"start-up: {opts.runs} runs of each program, the station and the bare window with "
        f"the station's settings of Qt and on Qt's defaults, taking turns (one warm-up each "
        f"first)")
    r["startup_station_main"] = []
    for key in ("startup_bare", "startup_station", "startup_bare_qt", "startup_station_qt",
                "rss_bare", "rss_bare_qt", "rss_bare_nodriver", "phases_bare", "phases_station",
                "first_loop_bare", "first_loop_station"):
        r[key] = []

    def bare_run(keep, env, suffix):
        bare = Driven([opts.baseline], opts, "bare" + suffix, env)
        t, _ = bare.expose()
        time.sleep(2)
        check_settings(bare, bool(suffix))
        if keep:
            r["startup_bare" + suffix].append((t - bare.t_start) / 1e6)
            r["rss_bare" + suffix].append(bare.vm("VmHWM"))
            if not suffix:
                r["phases_bare"].append(dict(bare.milestones(), shown=(t - bare.t_start) / 1e6))
                r["first_loop_bare"].append(bare.stalls()["first"])
        r["qt_version"] = bare.qt_version
        bare.stop()

    def station_run(keep, env, suffix):
        station = Station(opts, "station-start" + suffix, env=env)
        if station.first_cls != "QMessageBox":
            raise BenchError(f"first window is {station.first_cls}, not the notice")
        check_settings(station.d, bool(suffix))
        if keep:
            r["startup_station" + suffix].append((station.t_first - station.d.t_start) / 1e6)
            if not suffix:
                # To the main window, without the time the notice stood open.
                r["startup_station_main"].append(
                    (station.t_main - station.d.t_start - station.notice_open_ns) / 1e6)
                r["phases_station"].append(dict(station.d.milestones(),
                                                shown=(station.t_first - station.d.t_start) / 1e6))
                r["first_loop_station"].append(station.d.stalls()["first"])
        station.close()

    turns = [lambda keep: station_run(keep, None, ""),
             lambda keep: bare_run(keep, STATION_ENV, ""),
             lambda keep: station_run(keep, ON_QT_DEFAULTS, "_qt"),
             lambda keep: bare_run(keep, None, "_qt")]
    for run in range(opts.runs + 1):
        # Each goes first in its turn, and starts only once the one before
        # has been gone a second: an exit of some 80 MB and the X server's
        # cleanup after a client would otherwise fall on the next start,
        # always on the same program.
        for i in range(len(turns)):
            turns[(run + i) % len(turns)](run > 0)
            time.sleep(1)
    # The driver's own share of the bare window's footprint, for the record.
    for _ in range(3):
        proc = subprocess.Popen([opts.baseline], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=dict(os.environ, **STATION_ENV))
        time.sleep(2.5)
        with open(f"/proc/{proc.pid}/status") as status:
            hwm = [line for line in status if line.startswith("VmHWM:")][0]
        r["rss_bare_nodriver"].append(int(hwm.split()[1]))
        proc.terminate()
        proc.wait()


def measure_footprint(opts, r):
    log(f"footprint: {opts.sessions} sessions of sound test, shift and answer, each beside "
        f"one on Qt's defaults")
    r["rss_station"], r["rss_station_qt"], r["reaction_shift"], r["reaction_answer"] = [], [], [], []
    for i in range(2 * opts.sessions):
        on_defaults = (i % 2 == 1) == (i // 2 % 2 == 0)  # turns: ab ba ab ...
        station = Station(opts, "station-footprint", env=ON_QT_DEFAULTS if on_defaults else None)
        station.sound_test(r["incidents"])
        shift = station.start_shift()[1]
        answer = station.start_answer()[1]
        time.sleep(5)
        if on_defaults:
            r["rss_station_qt"].append(station.d.vm("VmHWM"))
        else:
            r["reaction_shift"].append(shift)
            r["reaction_answer"].append(answer)
            r["rss_station"].append(station.d.vm("VmHWM"))
        station.close()


def shell_capture(opts, kind, i, span):
    """The station's capture command line for `kind`, started with bash and
    stopped after `span` s with one SIGTERM to the capturing program, as the
    station sends through its handle (here pkill -x, inside the sandbox)."""
    command, stopper = {"shift": (SHELL_SHIFT, "arecord"), "answer": (SHELL_ANSWER, "ffmpeg")}[kind]
    out = os.path.join(opts.work, f"shell-{kind}-{i}.mp3")
    if os.path.exists(out):
        os.unlink(out)
    with open(os.path.join(opts.work, f"shell-{kind}.log"), "ab") as errors:
        t0 = now_ns()
        shell = subprocess.Popen(["/bin/bash", "-c", command.format(out=shlex.quote(out))],
                                 stdin=subprocess.DEVNULL, stdout=errors, stderr=errors)
        sleep_until(t0 + int(span * 1e9))
        subprocess.run(["pkill", "-x", stopper], check=False)
        shell.wait(15)
    duration = mp3_duration(out)
    return {"span": span, "mp3": duration, "diff": duration - span}


def measure_session(opts, r):
    log(f"session: {opts.sessions} shifts and {opts.sessions} answers of {opts.span} s, each "
        f"followed by the same capture from a shell")
    station = Station(opts, "station-session")
    d = station.d
    station.sound_test(r["incidents"])
    for key in ("cover_shift", "cover_answer", "shell_shift", "shell_answer"):
        r[key] = []

    # Station and shell take turns, so that both meet the same load of the
    # machine; the shell's answers record beside the station's shift, as
    # the station's own answers do. Each shell capture runs as long as the
    # station's capture before it ran, from the Yes that started it to the
    # Yes that stopped it.
    for i in range(opts.sessions):
        before = station.shift_mp3s()
        t_yes, reaction = station.start_shift()
        r["reaction_shift"].append(reaction)
        t_first = d.wait_text("LabelMainTimer", hms(1), 5)
        t_last = d.wait_text("LabelMainTimer", hms(opts.span), opts.span + 15)
        t_stop, shown = station.stop_shift()
        duration = mp3_duration(new_file(before, station.shift_mp3s()))
        # Scored as the shell's is: the MP3's length against the true span
        # from the Yes that started it to the Yes that stopped it (the clock
        # shown counts whole seconds).
        r["cover_shift"].append({"shown": shown, "mp3": duration,
                                 "diff": duration - (t_stop - t_yes) / 1e9,
                                 "wall": (t_stop - t_yes) / 1e9,
                                 "ticks": ((t_first - t_yes) / 1e9, (t_last - t_yes) / 1e9)})
        r["shell_shift"].append(shell_capture(opts, "shift", i, r["cover_shift"][-1]["wall"]))

    _, reaction = station.start_shift()
    r["reaction_shift"].append(reaction)
    for i in range(opts.sessions):
        before = station.answer_mp3s()
        t_yes, reaction = station.start_answer()
        r["reaction_answer"].append(reaction)
        t_first = d.wait_text("LabelStudentTimer", ms(899), 5)
        t_last = d.wait_text("LabelStudentTimer", ms(900 - opts.span), opts.span + 15)
        t_stop, shown = station.stop_answer()
        duration = mp3_duration(new_file(before, station.answer_mp3s()))
        r["cover_answer"].append({"shown": shown, "mp3": duration,
                                  "diff": duration - (t_stop - t_yes) / 1e9,
                                  "wall": (t_stop - t_yes) / 1e9,
                                  "ticks": ((t_first - t_yes) / 1e9, (t_last - t_yes) / 1e9)})
        r["shell_answer"].append(shell_capture(opts, "answer", i, r["cover_answer"][-1]["wall"]))

    _, reaction = station.start_answer()
    r["reaction_answer"].append(reaction)
    time.sleep(3)
    r["rss_station_session"] = station.d.vm("VmHWM")
    r["rss_station"].append(r["rss_station_session"])
    station.stop_answer()
    station.stop_shift()
    time.sleep(1)
    r["stall_session"] = d.stalls()
    station.close()


def window_costs(opts, program, tag):
    """The same steps for the station and for the previous main: start-up,
    sound test, a shift with an answer, their CPU over a minute and their
    paints over 10 s, then both stopped. Gives the CPU, the paints and the
    stall watch's figures (paused during the CPU minute and the counting)."""
    station = Station(opts, tag, program)
    d = station.d
    station.sound_test([])
    station.start_shift()
    station.start_answer()
    time.sleep(3)
    d.request("stalls off")
    pid = d.pid
    # The capture programs over the same minute, for the record.
    children = {name: pid_ for name in ("arecord", "lame", "ffmpeg") for pid_ in pids_named(name)}
    children0 = {name: cpu_ticks(p) for name, p in children.items()}
    ticks0, run0, t0 = cpu_ticks(pid), runtime_ns(pid), now_ns()
    threads0 = thread_runtimes_ns(pid)
    if opts.perf_dir:
        # A profile of the same minute, for finding where the time goes (its
        # sampling costs the station a little, so the figure is not one to
        # compare with a run without it).
        os.makedirs(opts.perf_dir, exist_ok=True)
        subprocess.run(["perf", "record", "-q", "-F", "20000", "--call-graph", "dwarf,8192", "-p", str(pid),
                        "-o", os.path.join(opts.perf_dir, tag + ".data"),
                        "--", "sleep", str(opts.cpu_window)], check=True)
    else:
        time.sleep(opts.cpu_window)
    ticks1, run1, t1 = cpu_ticks(pid), runtime_ns(pid), now_ns()
    threads1 = thread_runtimes_ns(pid)
    children1 = {name: cpu_ticks(p) for name, p in children.items()}
    wall = (t1 - t0) / 1e9
    d.request("count")
    time.sleep(10)
    _, counts = d.request("counts")
    d.request("stalls on")
    station.stop_answer()
    station.stop_shift()
    time.sleep(1)
    stalls = d.stalls()
    station.close()
    return {"cpu_pct": 100.0 * (ticks1 - ticks0) / CLK_TCK / wall,
            "sched_pct": 100.0 * (run1 - run0) / 1e9 / wall, "wall": wall,
            "threads": sorted(((name, 100.0 * (threads1[name] - threads0.get(name, 0)) / 1e9 / wall)
                               for name in threads1), key=lambda item: -item[1]),
            "wakeups": sorted(((int(n) / 10.0, what) for what, _, n in
                               (item.rpartition("=") for item in counts.split()[1:])),
                              reverse=True),
            "children": {name: 100.0 * (children1[name] - children0[name]) / CLK_TCK / wall
                         for name in children},
            "stalls": stalls}


def measure_recovery(opts, program, tag):
    """A station killed (SIGKILL) with a shift and an answer recording; the
    next start ends and measures what it left. Gives the new station's stall
    figures over its start-up, the recovery, and 2 s of its window."""
    station = Station(opts, tag + "-killed", program)
    station.sound_test([])
    station.start_shift()
    station.start_answer()
    time.sleep(5)
    station.d.proc.kill()
    station.d.proc.wait()
    for fd in (station.d.cmd, station.d.rep):
        os.close(fd)
    station.d.log.close()
    after = Station(opts, tag, program, recovered=True)
    time.sleep(2)
    stalls = after.d.stalls()
    after.close()
    return stalls


def measure_previous(opts, r):
    """The window's costs of this station and of the previous main by the
    same steps, --cpu-runs times each, taking turns to go first; then the
    start-up after a killed station, once each."""
    programs = [("program", opts.program)]
    if opts.previous:
        programs.append(("previous", opts.previous))
    log(f"window costs ({opts.cpu_runs} runs each, taking turns) and recovery: "
        + ", ".join(p for _, p in programs))
    r["costs"] = {key: [] for key, _ in programs}
    r["recovery"] = {}
    for run in range(opts.cpu_runs):
        for key, program in (programs if run % 2 == 0 else list(reversed(programs))):
            cost = window_costs(opts, program, f"costs-{key}")
            r["costs"][key].append(cost)
            log(f"cpu {key} run {run + 1}: {cost['cpu_pct']:.3f} % (scheduler "
                f"{cost['sched_pct']:.3f} %)")
    for key, program in programs:
        r["recovery"][key] = measure_recovery(opts, program, f"recovery-{key}")


def measure_only(opts, parts):
    """A quick look at some parts alone, each program beside the previous
    main (when given) in the same run, taking turns: printed, RESULTS.md left
    as it is. "startup": the start-up and its milestones, with the bare
    window; "stall": the stall watch over the start-up after a killed
    station."""
    programs = [("program", opts.program)]
    if opts.previous:
        programs.append(("previous", opts.previous))
    if "startup" in parts:
        log(f"only start-up: {opts.runs} runs of each, taking turns")
        shown = {key: [] for key, _ in programs + [("bare", opts.baseline)]}
        phases = {key: [] for key in shown}
        for run in range(opts.runs + 1):
            turns = programs + [("bare", opts.baseline)]
            if run % 2:
                turns.reverse()
            for key, program in turns:
                if key == "bare":
                    d = Driven([program], opts, "only-bare", STATION_ENV)
                    t, _ = d.expose()
                    time.sleep(2)
                    d.stop()
                else:
                    station = Station(opts, "only-" + key, program)
                    d, t = station.d, station.t_first
                    station.close()
                if run > 0:
                    shown[key].append((t - d.t_start) / 1e6)
                    phases[key].append(d.milestones())
                time.sleep(1)
        for key, values in shown.items():
            names = sorted({name for p in phases[key] for name in p})
            marks = ", ".join(f"{name} {med([p[name] for p in phases[key] if name in p]):.0f}"
                              for name in names)
            print(f"startup {key}: median {med(values):.1f} ms, ratio to bare "
                  f"{med(values) / med(shown['bare']):.2f}; milestones {marks}; "
                  f"samples {fmt_list(values)}", flush=True)
    if "stall" in parts:
        log(f"only the stall after a killed station: {opts.sessions} runs of each, taking turns")
        found = {key: [] for key, _ in programs}
        for run in range(opts.sessions):
            turns = programs if run % 2 == 0 else list(reversed(programs))
            for key, program in turns:
                found[key].append(measure_recovery(opts, program, f"only-recovery-{key}"))
        for key, runs in found.items():
            own = [s["own"] for s in runs]
            print(f"stall {key}: own longest median {med(own):.1f} ms, max {max(own):.1f}; "
                  f"samples {fmt_list(own)}; with the waits "
                  f"{fmt_list([s['longest'] for s in runs])}", flush=True)


    if "startup-all" in parts:
        # The full run's start-up figures, taken again alone (for a quieter
        # machine), kept to go into a full run's figures.
        found = {"incidents": []}
        measure_startup(opts, found)
        keep_figures(opts, "startup.json", found)
        print(f"startup-all: station {med(found['startup_station']):.0f} ms, bare "
              f"{med(found['startup_bare']):.0f} ms; on Qt's defaults station "
              f"{med(found['startup_station_qt']):.0f} ms, bare "
              f"{med(found['startup_bare_qt']):.0f} ms", flush=True)
    if "slow" in parts:
        found = {"incidents": []}
        measure_slow_disk(opts, found)
        # Kept, to go into a full run's figures (--report-only).
        keep_figures(opts, "slow.json", found)
        for key, disks in found["slow_disk"].items():
            for disk, kinds in disks.items():
                print(f"slow {key} {disk}: shift median {med(kinds['shift']):.1f} ms, answer "
                      f"median {med(kinds['answer']):.1f} ms (min {min(kinds['answer']):.1f}, max "
                      f"{max(kinds['answer']):.1f}); samples {fmt_list(kinds['answer'])}",
                      flush=True)
    if "cpu" in parts:
        log(f"only the own CPU: {opts.sessions} runs of each over {opts.cpu_window} s, "
            f"taking turns")
        found = {key: [] for key, _ in programs}
        for run in range(opts.sessions):
            turns = programs if run % 2 == 0 else list(reversed(programs))
            for key, program in turns:
                cost = window_costs(opts, program, f"only-cpu-{key}")
                found[key].append(cost)
                threads = ", ".join(f"{name} {pct:.3f} %" for name, pct in cost["threads"])
                wakeups = ", ".join(f"{what} {n}" for n, what in cost["wakeups"])
                print(f"cpu {key} run {run + 1}: {cost['cpu_pct']:.3f} % (scheduler "
                      f"{cost['sched_pct']:.3f} %); threads: {threads}; {wakeups}", flush=True)
        # Kept, to go into a full run's figures (--report-only).
        keep_figures(opts, "cpu.json", {"costs": found})
        for key, runs in found.items():
            cpu = [c["cpu_pct"] for c in runs]
            sched = [c["sched_pct"] for c in runs]
            print(f"cpu {key}: median {med(cpu):.3f} % (scheduler {med(sched):.3f} %); "
                  f"samples {fmt_list(cpu, 3)}; scheduler {fmt_list(sched, 3)}", flush=True)


def measure_slow_disk(opts, r):
    """Click to capture running with the home folder and the station's state
    folder on a slowed disk (bench/slow_disk.py under ext4 on a loop
    device), the same disk undelayed beside it; this station and the
    commit before the launch note's fsync left the window's thread (or the
    previous main), taking turns."""
    programs = [("program", opts.program)]
    baseline = opts.slow_previous or opts.previous
    if baseline:
        programs.append(("previous", baseline))
    r["slow_disk_baseline"] = (opts.slow_previous_name if opts.slow_previous
                               else opts.previous_name)
    log(f"slowed disk: shift and {opts.slow_answers} answers on the disk undelayed and with "
        f"{opts.slow_ms} ms on each write and flush: " + ", ".join(p for _, p in programs))
    base = os.path.join(opts.work, "slow")
    backing, fuse_dir, disk = (os.path.join(base, name) for name in ("backing", "fuse", "ext4"))
    delay = os.path.join(base, "delay_ms")
    for folder in (backing, fuse_dir, disk):
        os.makedirs(folder, exist_ok=True)
    image = os.path.join(backing, "disk.img")
    subprocess.run(["truncate", "-s", "2G", image], check=True)
    subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True)
    with open(delay, "w") as f:
        f.write("0")
    fuse = subprocess.Popen(["/usr/bin/python3", os.path.join(BENCH_DIR, "slow_disk.py"),
                             backing, fuse_dir, delay], stdin=subprocess.DEVNULL)
    # The launch note and the other state live below the account's home
    # (its passwd entry), whatever HOME says.
    state = os.path.join(pwd.getpwuid(os.getuid()).pw_dir, ".local", "state")
    mounted, loop, home = [], None, os.environ["HOME"]
    r["slow_disk"] = {key: {disk_: {"shift": [], "answer": []} for disk_ in ("plain", "slow")}
                      for key, _ in programs}
    try:
        deadline = time.monotonic() + 10
        while not os.path.ismount(fuse_dir):
            if time.monotonic() > deadline or fuse.poll() is not None:
                raise BenchError("the slowed disk's FUSE file system did not come up")
            time.sleep(0.05)
        mounted.append(fuse_dir)
        loop = subprocess.run(["losetup", "-f", "--show", os.path.join(fuse_dir, "disk.img")],
                              check=True, capture_output=True, text=True).stdout.strip()
        subprocess.run(["mount", loop, disk], check=True)
        mounted.append(disk)
        os.makedirs(state, exist_ok=True)
        os.makedirs(os.path.join(disk, "state"), exist_ok=True)
        subprocess.run(["mount", "--bind", os.path.join(disk, "state"), state], check=True)
        mounted.append(state)
        turns = [("plain", programs[0])] + [("plain", p) for p in programs[1:]]
        turns += [("slow", p) for p in reversed(programs)]
        for disk_kind, (key, program) in turns:
            with open(delay, "w") as f:
                f.write(str(opts.slow_ms if disk_kind == "slow" else 0))
            os.environ["HOME"] = os.path.join(disk, f"home-{key}-{disk_kind}")
            os.makedirs(os.environ["HOME"], exist_ok=True)
            found = r["slow_disk"][key][disk_kind]
            station = Station(opts, f"slow-{key}-{disk_kind}", program)
            tracer = None
            if opts.strace_dir:
                # Which of its threads syncs what, for finding what holds the
                # window up (strace slows the program: not for the figures).
                os.makedirs(opts.strace_dir, exist_ok=True)
                tracer = subprocess.Popen(
                    ["strace", "-f", "-tt", "-e", "trace=fsync,fdatasync,sync_file_range,syncfs,"
                     "openat,rename,renameat2", "-o",
                     os.path.join(opts.strace_dir, f"{key}-{disk_kind}.txt"), "-p",
                     str(station.d.pid)], stderr=subprocess.DEVNULL)
                time.sleep(1)
            try:
                station.sound_test(r["incidents"])
                for _ in range(opts.slow_shifts):
                    found["shift"].append(station.start_shift()[1])
                    for _ in range(opts.slow_answers // opts.slow_shifts):
                        found["answer"].append(station.start_answer()[1])
                        # Long enough for ffmpeg's first frames to reach the
                        # file on the slowed disk too.
                        time.sleep(4)
                        station.stop_answer()
                    station.stop_shift()
                found.setdefault("stall", []).append(station.d.stalls())
            finally:
                if tracer:
                    tracer.terminate()
                    tracer.wait()
                station.close()
            log(f"slowed disk, {key}, {disk_kind}: shift {fmt_list(found['shift'])} ms; answers "
                f"{fmt_list(found['answer'])} ms")
    finally:
        os.environ["HOME"] = home
        with open(delay, "w") as f:
            f.write("0")
        for folder in reversed(mounted):
            if folder == fuse_dir and loop:
                subprocess.run(["losetup", "-d", loop], check=False)
            subprocess.run(["umount", folder], check=False)
        fuse.wait(10)


def measure_countdown(opts, r):
    minutes = opts.countdown // 60
    log(f"countdown: an answer over {minutes} min with one core busy and the stop "
        f"question open for {opts.box_open} s")
    station = Station(opts, "station-countdown")
    d = station.d
    station.sound_test(r["incidents"])
    t_shift, reaction = station.start_shift()
    r["reaction_shift"].append(reaction)
    busy = subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"])
    try:
        t_yes, reaction = station.start_answer()
        r["reaction_answer"].append(reaction)
        first = d.wait_text("LabelStudentTimer", ms(899), 5)
        # The operator presses "Завершить беседу" and leaves the question open.
        ask_at = opts.box_at
        sleep_until(t_yes + (ask_at - 2) * 1_000_000_000)
        d.wait_text("LabelStudentTimer", ms(900 - ask_at), 10)
        d.click("BtnStopStudentRecord")
        d.box(ASK_STOP_ANSWER)
        time.sleep(opts.box_open)
        t_no = d.answer("No")
        _, during = d.text("LabelStudentTimer")
        sleep_until(t_yes + (opts.countdown - 2) * 1_000_000_000)
        t_end = d.wait_text("LabelStudentTimer", ms(900 - opts.countdown), 10)
        # The shift clock over the same time: wait for its next change.
        _, clock = d.text("LabelMainTimer")
        clock_next = seconds_of(clock) + 1
        t_clock = d.wait_text("LabelMainTimer", hms(clock_next), 5)
    finally:
        busy.kill()
        busy.wait()
    r["countdown"] = {
        "error": (t_end - t_yes) / 1e9 - opts.countdown,
        "first_tick": (first - t_yes) / 1e9,
        "after_box": {"label": during, "wall": (t_no - t_yes) / 1e9},
        "shift_clock_error": (t_clock - t_shift) / 1e9 - clock_next,
        "shift_clock_span": clock_next,
    }
    station.close()


# ----------------------------------------------------------------------------
# The report.

def machine():
    def first(path, key):
        with open(path) as f:
            for line in f:
                if line.startswith(key):
                    return line.split(":", 1)[1].strip()
        return "?"
    return {
        "date": subprocess.run(["date", "-u"], capture_output=True, text=True).stdout.strip(),
        "nproc": subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip(),
        "model": first("/proc/cpuinfo", "model name"),
        "ram": first("/proc/meminfo", "MemTotal"),
        "kernel": platform.release(),
    }


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def keep_figures(opts, name, figures):
    """Keeps a part's figures in the work folder, to go into a full run's
    report (--report-only)."""
    with open(os.path.join(opts.work, name), "w") as f:
        json.dump(figures, f)


def med(values):
    return statistics.median(values)


def fmt_list(values, digits=1):
    return ", ".join(f"{v:.{digits}f}" for v in values)


def measure_mute_warning(opts, r):
    # The input watch's reaction: from just before `pactl set-source-mute`
    # starts to the moment the driver sees the station's box, with a shift
    # and an answer recording (one box tells both).
    log(f"mute warning: {opts.mute_runs} mutes of the recorded source during a shift and an "
        f"answer")
    station = Station(opts, "station-mute")
    d = station.d
    station.sound_test(r["incidents"])
    station.start_shift()
    station.start_answer()
    d.wait_text("LabelStudentTimer", ms(897), 10)
    r["mute_warning"] = []
    try:
        for _ in range(opts.mute_runs):
            # The box request goes first, so that the driver is already
            # looking when the mute is made.
            os.write(d.cmd, b"box 5000\n")
            t0 = now_ns()
            subprocess.run(["pactl", "set-source-mute", "@DEFAULT_SOURCE@", "1"], check=True)
            line = d._reply(10)
            kind, _, rest = line.partition(" ")
            if kind != "box":
                raise BenchError(f"no box after the mute: {line}")
            t_box, _, text = rest.partition(" ")
            if MUTED not in unescape(text):
                raise BenchError(f"expected the mute warning, got '{unescape(text)}'")
            r["mute_warning"].append((int(t_box) - t0) / 1e6)
            d.answer("Ok")
            subprocess.run(["pactl", "set-source-mute", "@DEFAULT_SOURCE@", "0"], check=True)
            time.sleep(1)
    finally:
        subprocess.run(["pactl", "set-source-mute", "@DEFAULT_SOURCE@", "0"], check=False)
    station.close()


def measure_voice_warning(opts, r):
    # The voice alarm's reaction: an answer records the student speaking,
    # the speech is cut off for a hum alone, and the time runs to the
    # moment the driver sees the station's warning. A pause of the speech
    # (1-3 s) just before the cut counts in the station's favour, at most.
    log(f"voice warning: {opts.voice_runs} answers whose speech gives way to a hum")
    station = Station(opts, "station-voice")
    d = station.d
    station.sound_test(r["incidents"])
    station.start_shift()
    r["voice_warning"] = []
    try:
        for _ in range(opts.voice_runs):
            station.start_answer()
            d.wait_text("LabelStudentTimer", ms(900 - 20), 30)
            t_cut = opts.room.hum()
            t_box, _ = d.box(NO_VOICE, timeout=120)
            r["voice_warning"].append((t_box - t_cut) / 1e9)
            d.answer("Ok")
            opts.room.speak()
            station.stop_answer()
    finally:
        opts.room.speak()
    station.close()


def run_voice_cost(program):
    out = subprocess.run([program, str(ROOM_SECONDS)], stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=1800)
    if out.returncode != 0:
        raise BenchError(f"{program} failed: {out.stdout.strip()} {out.stderr.strip()}")
    return [line for line in out.stdout.splitlines() if line.strip()]


def speech_figures(lines):
    """The speech fixture's share error (%), CPU per second of audio (ms) and,
    where given, the second test's share of it (ms)."""
    for line in lines:
        found = re.match(r"speech: .*: ([+-][0-9.]+) %;.*CPU ([0-9.]+) ms per second"
                         r"(?: of audio, of it ([0-9.]+) ms)?", line)
        if found:
            return (float(found.group(1)), float(found.group(2)),
                    float(found.group(3)) if found.group(3) else None)
    raise BenchError("voice_cost gave no line for the speech fixture")


def measure_voice_cost(opts, r):
    # The detector on its own: bench/voice_cost judges each sound of the
    # voice tests whole, encoded by lame (thread CPU time); the detector
    # before its second test, built from its commit, beside it.
    if not opts.voice_cost:
        return
    log("voice detector on each sound of the voice tests")
    r["voice_cost"] = run_voice_cost(opts.voice_cost)
    r["voice_share_error"], r["voice_cpu_ms"], r["voice_cues_ms"] = speech_figures(r["voice_cost"])
    if opts.previous_voice_cost:
        log(f"the same, {opts.previous_voice_name}")
        r["previous_voice_cost"] = run_voice_cost(opts.previous_voice_cost)
        r["previous_voice_cpu_ms"] = speech_figures(r["previous_voice_cost"])[1]


def measure_level_cost(opts, r):
    # The silence alarm's cost on the GUI thread: bench/level_cost times
    # the checks in-process on MP3s made by lame (thread CPU time).
    if not opts.level_cost:
        return
    log("level checks")
    out = subprocess.run([opts.level_cost, "200"], stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=600)
    if out.returncode != 0:
        raise BenchError(f"level_cost failed: {out.stderr.strip()}")
    r["level_cost"] = [line for line in out.stdout.splitlines() if line.strip()]


def spread(values, fmt):
    """median (min–max), each formatted by fmt."""
    return f"{fmt(med(values))} ({fmt(min(values))}–{fmt(max(values))})"


def report(opts, r, info):
    rows = []

    def row(figure, program, baseline, relation, goal, met):
        # met None: a figure given for the record, with no goal of its own.
        rows.append((figure, program, baseline, relation, goal,
                     "—" if met is None else "yes" if met else "**no**"))

    def ms_(v):
        return f"{v:.0f} ms"

    for suffix, how in (("", "both with the station's settings of Qt (no OpenGL, no MIT-SHM, "
                             "no GLib loop)"),
                        ("_qt", "both on Qt's defaults")):
        st, bare = r["startup_station" + suffix], r["startup_bare" + suffix]
        row(f"start-up: process start to first window exposed, {how} (median of {len(st)}, "
            f"min–max)", spread(st, ms_), spread(bare, ms_), f"{med(st) / med(bare):.2f} ×",
            "≤ 1.2 × bare", med(st) <= 1.2 * med(bare))
    mib = lambda v: f"{v / 1024:.1f} MiB"
    for suffix, how in (("", "the station's settings of Qt for both"), ("_qt", "Qt's defaults for both")):
        st, bare = r["rss_station" + suffix], r["rss_bare" + suffix]
        row(f"footprint: VmHWM, shift with an answer running; bare window 2 s after it shows; "
            f"{how} (median of {len(st)} / {len(bare)}, min–max)",
            spread(st, mib), spread(bare, mib), f"{med(st) / med(bare):.2f} ×",
            "≤ 1.2 × bare", med(st) <= 1.2 * med(bare))
    costs = r["costs"]
    prev = costs.get("previous")
    prev_name = opts.previous_name
    mine = costs["program"]
    pct = lambda v: f"{v:.3f} %"
    cpu_mine = [c["cpu_pct"] for c in mine]
    cpu_prev = [c["cpu_pct"] for c in prev] if prev else []
    row(f"own CPU: utime+stime over {mine[0]['wall']:.0f} s, shift with an answer running, the "
        f"same steps for both (median of {len(mine)} runs each, min–max; baseline: {prev_name})",
        spread(cpu_mine, pct), spread(cpu_prev, pct) if prev else "—",
        f"{med(cpu_mine) - med(cpu_prev):+.3f} %" if prev else "—",
        "≤ 0.35 % of one core", med(cpu_mine) <= 0.35)
    sched_mine = [c["sched_pct"] for c in mine]
    sched_prev = [c["sched_pct"] for c in prev] if prev else []
    row(f"own CPU by the scheduler's count (run time of all threads, to the nanosecond), the "
        f"same runs (median, min–max; baseline: {prev_name})",
        spread(sched_mine, pct), spread(sched_prev, pct) if prev else "—",
        f"{med(sched_mine) - med(sched_prev):+.3f} %" if prev else "—", "≤ 0.35 % of one core",
        med(sched_mine) <= 0.35)

    def whole(costs_of):
        rates = {what: rate for rate, what in costs_of["wakeups"]}
        return (rates.get("paint:QWidget:centralwidget", 0.0)
                + rates.get("paint:ExampleApp:MainWindow", 0.0))
    whole_mine = max(whole(c) for c in mine)
    row(f"repaints of the whole window: paints of centralwidget and MainWindow per second, "
        f"shift with an answer running, 10 s, the most of {len(mine)} runs (baseline: {prev_name})",
        f"{whole_mine:.1f} /s", f"{max(whole(c) for c in prev):.1f} /s" if prev else "—", "—",
        "0: only what changes is painted", whole_mine <= 0.1)

    def stall(st):
        return f"{st['own']:.1f} ms ({st['longest']:.1f} ms)" if st else "—"

    def worst(runs):
        return max((c["stalls"] for c in runs), key=lambda st: st["own"]) if runs else None
    st = r["stall_session"]
    row("longest stall of the event loop, long session (sound test, 6 shifts and 6 answers "
        "started and stopped); in brackets with the waits for a free core", stall(st), "—", "—",
        "≤ 50 ms", st["own"] <= 50)
    row(f"longest stall of the event loop, the same steps for both, the longest of {len(mine)} "
        f"runs; in brackets with the waits for a free core (baseline: {prev_name})",
        stall(worst(mine)), stall(worst(prev)), "—", "≤ 50 ms", worst(mine)["own"] <= 50)
    rec = r["recovery"]
    row(f"longest stall of the event loop, start-up after a killed station: its shift and "
        f"answer recovered, 2 s of window; in brackets with the waits for a free core "
        f"(baseline: {prev_name})",
        stall(rec["program"]), stall(rec.get("previous")), "—", "≤ 50 ms",
        rec["program"]["own"] <= 50)
    f_st, f_bare = med(r["first_loop_station"]), med(r["first_loop_bare"])
    row(f"start-up: QApplication made to the first run of an event loop (median of "
        f"{len(r['first_loop_station'])}; baseline: bare window with the station's settings)",
        f"{f_st:.0f} ms", f"{f_bare:.0f} ms", f"{f_st - f_bare:+.0f} ms", "—", None)
    for kind, program in (("shift", "arecord"), ("answer", "ffmpeg")):
        values = r[f"reaction_{kind}"]
        row(f"reaction, {kind}: Yes click to {program} running (median of {len(values)})",
            f"{med(values):.1f} ms", "—", "—", "≤ 50 ms", med(values) <= 50)
    slow = r.get("slow_disk")
    if slow:
        for kind, program in (("shift", "arecord"), ("answer", "ffmpeg")):
            for disk, how in (("plain", "the same disk with no delay"),
                              ("slow", f"each write and flush delayed {opts.slow_ms} ms")):
                mine_ = slow["program"][disk][kind]
                prev_ = slow.get("previous", {}).get(disk, {}).get(kind)
                row(f"reaction on a slowed disk, {kind}: Yes click to {program} running, home "
                    f"and state folders on ext4 over a loop device whose file lies on a FUSE "
                    f"file system that delays: {how} (median of {len(mine_)}, min–max; "
                    f"baseline: {r.get('slow_disk_baseline', prev_name)})",
                    spread(mine_, lambda v: f"{v:.1f} ms"),
                    spread(prev_, lambda v: f"{v:.1f} ms") if prev_ else "—",
                    f"{med(mine_) - med(prev_):+.1f} ms" if prev_ else "—",
                    "≤ 50 ms", med(mine_) <= 50)
        for disk in ("plain", "slow"):
            mine_ = slow["program"][disk].get("stall")
            prev_ = slow.get("previous", {}).get(disk, {}).get("stall")
            if mine_:
                row(f"longest stall of the event loop over those steps, "
                    f"{'each write and flush delayed' if disk == 'slow' else 'no delay'}; in "
                    f"brackets with the waits for a free core (baseline: "
                    f"{r.get('slow_disk_baseline', prev_name)})",
                    stall(max(mine_, key=lambda st: st["own"])),
                    stall(max(prev_, key=lambda st: st["own"])) if prev_ else "—", "—",
                    "≤ 50 ms", max(st["own"] for st in mine_) <= 50)
    for kind in ("shift", "answer"):
        prog = [c["diff"] for c in r[f"cover_{kind}"]]
        shell = [c["diff"] for c in r[f"shell_{kind}"]]
        sec = lambda v: f"{v:+.3f} s"
        row(f"capture coverage, {kind}: MP3 duration − the span from the Yes that started it to "
            f"the Yes that stopped it, for both (median of {len(prog)}, min–max)",
            spread(prog, sec), spread(shell, sec) + " (shell)", f"{med(prog) - med(shell):+.3f} s",
            "within 0.1 s of shell", abs(med(prog) - med(shell)) <= 0.1)
    if r.get("mute_warning"):
        values = r["mute_warning"]
        row(f"mute warning: `pactl set-source-mute` to the box (median of {len(values)})",
            f"{med(values):.0f} ms", "—", "—", "≤ 1 s", med(values) <= 1000)
    if r.get("voice_warning"):
        values = r["voice_warning"]
        row(f"voice warning: an answer's speech cut off for a hum alone, to the box (median of "
            f"{len(values)})", f"{med(values):.1f} s", "—", "—", "≤ 70 s", med(values) <= 70)
    if "voice_share_error" in r:
        row("voice found: the speech fixture judged whole, against its known speaking time "
            "(bench/voice_cost)", f"{r['voice_share_error']:+.1f} %", "—", "—", "within 10 %",
            abs(r["voice_share_error"]) <= 10)
        old = r.get("previous_voice_cpu_ms")
        row(f"voice detector: thread CPU per second of audio, the speech fixture judged whole "
            f"(baseline: the detector before its second test, {opts.previous_voice_name})",
            f"{r['voice_cpu_ms']:.2f} ms (of it {r['voice_cues_ms']:.2f} ms the second test)",
            f"{old:.2f} ms" if old is not None else "—",
            f"{r['voice_cpu_ms'] - old:+.2f} ms" if old is not None else "—", "—", None)
    cd = r["countdown"]
    row(f"countdown accuracy: countdown − wall clock over {opts.countdown // 60} min, "
        f"one core busy, box open {opts.box_open} s",
        f"{cd['error']:+.3f} s", "wall clock", f"{cd['error']:+.3f} s", "within 1 s",
        abs(cd["error"]) <= 1.0)

    lines = ["# Benchmark results", "",
             "Generated by `bench/run.sh`; do not edit by hand.", "",
             "| | |", "|---|---|",
             f"| date | {info['date']} |",
             f"| cores (nproc) | {info['nproc']} |",
             f"| CPU | {info['model']} |",
             f"| RAM | {info['ram']} |",
             f"| kernel | {info['kernel']} |",
             f"| Qt | {r.get('qt_version', '?')} |",
             f"| load average at start / end | {info['load_start']} / {info['load_end']} |",
             f"| bench time | {info['minutes']:.1f} min |"]
    if info.get("startup_run"):
        lines.append(f"| the start-up's rows | {info['startup_run']} |")
    if info.get("slow_disk_run"):
        lines.append(f"| the slowed disk's rows | {info['slow_disk_run']} |")
    lines += [
             "", "| figure | program | baseline | ratio / difference | goal | met? |",
             "|---|---|---|---|---|---|"]
    lines += ["| " + " | ".join(cells) + " |" for cells in rows]
    met = sum(1 for cells in rows if cells[5] == "yes")
    goals = sum(1 for cells in rows if cells[5] != "—")
    lines += ["", f"{met} of {goals} goals met.", "", "## Every sample", ""]
    lines.append(f"- start-up, station (first window, the start-up notice), ms: "
                 f"{fmt_list(r['startup_station'])}")
    lines.append(f"- start-up, bare window with the station's settings of Qt, ms: "
                 f"{fmt_list(r['startup_bare'])}")
    lines.append(f"- start-up on Qt's defaults, ms: station {fmt_list(r['startup_station_qt'])}; "
                 f"bare window {fmt_list(r['startup_bare_qt'])}")
    for line in r.get("level_cost", []):
        lines.append(f"- level check (bench/level_cost): {line}")
    lines.append(f"- start-up, station to its main window with the notice answered at once "
                 f"(time the notice stood open taken off), ms: "
                 f"{fmt_list(r['startup_station_main'])}; median "
                 f"{med(r['startup_station_main']):.0f}")

    def phase(runs, key):
        values = [p[key] for p in runs if key in p]
        return f"{med(values):.0f}" if values else "—"
    lines.append("- start-up milestones, median ms after the spawn (QApplication made / main "
                 "window construction begins / message box construction begins / first window "
                 f"exposed): station {phase(r['phases_station'], 'app')} / "
                 f"{phase(r['phases_station'], 'mainwindow')} / "
                 f"{phase(r['phases_station'], 'messagebox')} / "
                 f"{phase(r['phases_station'], 'shown')}; bare window with the station's settings "
                 f"{phase(r['phases_bare'], 'app')} / {phase(r['phases_bare'], 'mainwindow')} / "
                 f"— / {phase(r['phases_bare'], 'shown')}")
    lines.append(f"- VmHWM, station, KiB: {', '.join(map(str, r['rss_station']))} "
                 f"(the last one after the long session); on Qt's defaults: "
                 f"{', '.join(map(str, r['rss_station_qt']))}")
    lines.append(f"- VmHWM, bare window with the driver, KiB: with the station's settings "
                 f"{', '.join(map(str, r['rss_bare']))}; on Qt's defaults "
                 f"{', '.join(map(str, r['rss_bare_qt']))}")
    lines.append(f"- VmHWM, bare window without the driver, with the station's settings, KiB: "
                 f"{', '.join(map(str, r['rss_bare_nodriver']))}")
    for key, name in (("program", "station"), ("previous", prev_name)):
        for i, c in enumerate(costs.get(key, [])):
            threads = ", ".join(f"{n} {v:.3f} %" for n, v in c["threads"] if v >= 0.0005)
            children = ", ".join(f"{n} {v:.3f} %" for n, v in sorted(c["children"].items()))
            lines.append(f"- the same steps, {name}, run {i + 1}: CPU {c['cpu_pct']:.3f} % "
                         f"(scheduler: {c['sched_pct']:.3f} %) over {c['wall']:.1f} s; threads "
                         f"(scheduler): {threads}; capture programs: {children}; paint and timer "
                         f"events per second (10 s): " + ", ".join(
                             f"{what} {rate:.1f}" for rate, what in c["wakeups"]))
            st = c["stalls"]
            lines.append(f"- stall watch, the same steps, {name}, run {i + 1}: first run "
                         f"{st['first']:.1f} ms late (start-up), longest after it {st['own']:.1f} "
                         f"ms of its own ({st['longest']:.1f} ms with the waits for a core), "
                         f"{st['own_over50']} ({st['over50']}) of {st['ticks']} runs over 50 ms "
                         f"late")
        if key in rec:
            st = rec[key]
            lines.append(f"- stall watch, start-up after a killed station, {name}: first run "
                         f"{st['first']:.1f} ms late, longest after it {st['own']:.1f} ms of its "
                         f"own ({st['longest']:.1f} ms with the waits for a core), "
                         f"{st['own_over50']} ({st['over50']}) of {st['ticks']} runs over 50 ms "
                         f"late")
    if r.get("mute_warning"):
        lines.append(f"- mute warning, ms: {fmt_list(r['mute_warning'])}")
    if r.get("voice_warning"):
        lines.append(f"- voice warning, s: {fmt_list(r['voice_warning'])}")
    for line in r.get("voice_cost", []):
        lines.append(f"- voice detector (bench/voice_cost): {line}")
    for line in r.get("previous_voice_cost", []):
        lines.append(f"- voice detector before its second test ({opts.previous_voice_name}, "
                     f"its bench/voice_cost): {line}")
    st = r["stall_session"]
    lines.append(f"- stall watch, long session: first run {st['first']:.1f} ms late "
                 f"(start-up), longest after it {st['own']:.1f} ms of its own ({st['longest']:.1f} ms "
                 f"with the waits for a core), {st['own_over50']} ({st['over50']}) of "
                 f"{st['ticks']} runs over 50 ms late")
    lines.append(f"- start-up to the first run of an event loop, ms: station "
                 f"{fmt_list(r['first_loop_station'])}; bare window with the station's settings "
                 f"{fmt_list(r['first_loop_bare'])}")
    lines.append(f"- reaction, shift, ms: {fmt_list(r['reaction_shift'])}")
    lines.append(f"- reaction, answer, ms: {fmt_list(r['reaction_answer'])}")
    if slow:
        for key, name in (("program", "station"),
                          ("previous", r.get("slow_disk_baseline", prev_name))):
            for disk in ("plain", "slow"):
                found = slow.get(key, {}).get(disk)
                if found:
                    lines.append(f"- reaction on the {'slowed' if disk == 'slow' else 'undelayed'} "
                                 f"disk, {name}, ms: shift {fmt_list(found['shift'])}; answer "
                                 f"{fmt_list(found['answer'])}")
    for kind in ("shift", "answer"):
        lines.append(f"- coverage, {kind}, station (span s → MP3 s; in brackets the clock shown "
                     f"when stopped, and the wall time in s from the Yes that started it to its "
                     f"first tick and to its {opts.span}th tick): " + ", ".join(
                         f"{c['wall']:.3f} → {c['mp3']:.3f} ({c['shown']}; {c['ticks'][0]:.3f}, "
                         f"{c['ticks'][1]:.3f})"
                         for c in r[f"cover_{kind}"]))
        lines.append(f"- coverage, {kind}, shell (span s → MP3 s): " + ", ".join(
            f"{c['span']:.3f} → {c['mp3']:.3f}" for c in r[f"shell_{kind}"]))
    lines.append(f"- countdown: first tick {cd['first_tick']:.3f} s after the Yes click; "
                 f"the box answered No at {cd['after_box']['wall']:.1f} s showing "
                 f"{cd['after_box']['label']}; {900 - opts.countdown}s-mark error "
                 f"{cd['error']:+.3f} s; shift clock error at {cd['shift_clock_span']} s: "
                 f"{cd['shift_clock_error']:+.3f} s")
    lines.append("- incidents: " + ("; ".join(r["incidents"]) or "none"))
    lines += ["", "## How", "", HOW.format(runs=opts.runs, sessions=opts.sessions, room=ROOM_SECONDS,
                                             span=opts.span, window=opts.cpu_window,
                                             cpu_runs=opts.cpu_runs, slow_ms=opts.slow_ms,
                                             slow_answers=opts.slow_answers,
                                             slow_shifts=opts.slow_shifts,
                                             slow_previous=r.get("slow_disk_baseline",
                                                                 opts.previous_name),
                                             countdown=opts.countdown, box_at=opts.box_at,
                                             box_open=opts.box_open,
                                             mute_runs=opts.mute_runs, voice_runs=opts.voice_runs,
                                             previous=opts.previous_name,
                                             previous_voice=opts.previous_voice_name)]
    text = "\n".join(lines) + "\n"
    # bench/handover.sh keeps its own sections in the same file, and the
    # note on why figures changed from the run before is written by hand:
    # carry them over.
    try:
        with open(opts.results) as f:
            old = f.read()
        for part in ("changes", "handover", "witness", "stick"):
            kept = re.search(r"<!-- %s:begin.*?<!-- %s:end -->" % (part, part), old, re.S)
            if kept:
                text += "\n" + kept.group(0) + "\n"
    except OSError:
        pass
    with open(opts.results, "w") as f:
        f.write(text)
    print()
    print(text)


HOW = """\
- Everything runs in the sandbox of `scripts/sandbox-lib.sh` (private mount
  and process namespaces, `/etc/astra_version` overlaid), on Xvfb 1024×768
  with no window manager, against a private PulseAudio server
  (`tests/sound/pulse-sandbox.sh`) whose default source hears a student
  speaking: {room} s of Russian speech with pauses of 1-3 s
  (`tests/sound/voice-fixture.sh speech`, -22 dBFS), played again and again
  into its null sink in place of the server's tone, with a throwaway HOME.
  The station is the Release build of the project, unchanged.
  A `parec --latency-msec=10` listener stays on the null sink
  throughout: without one the sink renders 2 s blocks, and each recording
  would lose a random 0-2 s at its start, which no sound card does.
- Both programs run with `bench/driver` preloaded: it answers the boxes,
  presses the buttons and fills in the fields by object name, and stamps the
  first exposure of each window with CLOCK_MONOTONIC. It removes itself from
  the environment, so the capture programs run without it.
- Qt's settings: the station turns off, for itself, before Qt starts,
  the OpenGL integration (`QT_XCB_GL_INTEGRATION=none`), X's shared memory
  (`QT_XCB_NO_MITSHM=1`) and GLib's event loop (`QT_NO_GLIB=1`). The bare
  window it is held against runs with the same three set; beside that,
  both run on Qt's defaults: the bare window with none set, the station
  with `BENCH_QT_DEFAULTS`, on which the driver keeps the station's own
  `qputenv` of the three from being made.
- start-up: CLOCK_MONOTONIC just before the process is spawned to the first
  Expose event of its first window ({runs} runs each, after one warm-up run
  each; the station and the bare window with the station's settings, and
  both on Qt's defaults, take turns going first, each start 1 s after the
  last program has gone). For the station that window is its start-up
  notice. The driver also stamps when QApplication exists and when the main
  window and the message box get their first child (their construction
  begins).
- footprint: VmHWM from `/proc/PID/status`; station after the sound test,
  a shift and an answer running for 5 s ({sessions} sessions with its own
  settings, taking turns with {sessions} on Qt's defaults) plus once after
  the long session; bare window 2 s after its window is exposed.
- own CPU, the same steps for both: the station and the {previous} (built
  from its commit by `bench/run.sh`), {cpu_runs} runs of each, taking turns
  to go first: start-up, sound test, a shift and an answer started, after
  3 s utime+stime of the process's own (all its threads, no children) from
  `/proc/PID/stat` over {window} s, no window manager and no driver
  activity, with the scheduler's run time of all threads beside it (to the
  nanosecond, where utime+stime counts 10-ms ticks); then for 10 s more
  the driver counts its paint and timer events by receiver, to show what
  wakes it; then the answer and the shift stopped. Each figure is the
  median of the runs, with the least and the most.
- stalls: from the moment the application object exists, the driver runs
  a precise 5 ms timer that measures its own lateness (the time beyond
  5 ms since it last ran): for that long the window's thread could run
  nothing else. Its first run comes once an event loop first runs, so its
  lateness is the start-up before it; the longest stall is the longest
  lateness after that. Each lateness is also given without the time the
  thread spent waiting for a free core meanwhile (its run delay in
  `/proc/PID/task/TID/schedstat`): the machine's share, on a machine busy
  with other work; that figure is the one held against the goal, and every
  run more than 50 ms late by it is logged with the driver's last command
  in the program's log in the work folder. The watch is paused over the
  CPU minute and the counting of events. After a killed station: a station recording a shift
  and an answer is killed (SIGKILL), its captures left running; the next
  one is started, ends and measures them, tells the operator, and its
  window stands for 2 s.
- reaction: from the driver's time stamp just before it clicks Yes on the
  start question to the moment `procwatch` (scanning `/proc` every 0.2 ms)
  sees a process named `arecord` (shift) or `ffmpeg` (answer).
- capture coverage: the station's MP3 duration (ffprobe) minus the span
  from the driver's stamp of the Yes that started it to that of the Yes
  that stopped it, stopped as soon as the clock showed {span} s. Right
  after each, the same command line started with `bash -c` and stopped
  with `pkill -x` after the same span: MP3 duration minus that span. Both
  are scored against the true span (the clock the window shows counts whole
  seconds). The shell's answers record beside the station's shift, as the
  station's own do. arecord delivers whole periods of 125 ms and lame and
  ffmpeg whole MP3 frames (26 and 24 ms), so single MP3s move in such
  steps.
- reaction on a slowed disk: the home folder and the station's state
  folder (below the account's home, where the note of launched captures
  lies) on ext4 on a loop device whose image lies on `bench/slow_disk.py`,
  a FUSE file system that delays each write and each flush (fsync) it gets
  by {slow_ms} ms, as device-mapper's delay target would (this machine's
  kernel has none); an ext4 fsync then takes about 0.5 s. Each program (the
  station and {slow_previous}) starts {slow_shifts} shifts and in them
  {slow_answers} answers (each stopped after 4 s) with the delay, and the
  same with no delay on the same stack; the reaction as above.
- countdown accuracy: one `while :; do :; done` loop keeps a core busy; an
  answer starts; at {box_at} s the operator presses "Завершить беседу" and
  leaves the question open {box_open} s, then answers No; the error is the
  wall time from the Yes click to the countdown's turn to the
  {countdown} s mark, minus {countdown} s (polled every 2 ms).
- mute warning: a shift and an answer record; {mute_runs} times the
  driver is asked to look for a box, `pactl set-source-mute
  @DEFAULT_SOURCE@ 1` is started, and the time runs from just before that
  start to the driver's first sight of the box that says the microphone is
  muted (polled every 2 ms); the box is answered OK, the source unmuted,
  and 1 s passes before the next run.
- level check: `bench/level_cost` (built with the station) makes 60 s of
  a tone under loud noise and 60 s of digital silence with lame, then
  times with CLOCK_THREAD_CPUTIME_ID, in its own process, the silence
  alarm's tick (the station's `SilenceWatch`) on a file that grows by a
  second's worth before each tick, and a whole decode of the newest 1, 2,
  3 and 9 s (`recentLevel`, 200 runs each). The station runs one such tick
  a second for the shift and one for the answer; the own-CPU figure above
  already includes them.
- voice warning: a shift and an answer record the room's speech; 20 s into
  the answer the speech is cut off and a mains hum alone plays
  (`voice-fixture.sh hum`, -37 dBFS), and the time runs from that moment to
  the driver's first sight of the box that says the microphone hears no
  voice; the box is answered OK, the speech plays again and the answer is
  stopped ({voice_runs} runs).
- voice detector: `bench/voice_cost` (built with the station) makes each
  sound of the voice tests ({room} s), encodes it with lame and judges it
  whole with the station's `VoiceListener`, in its own process: the speech
  found against the speaking time the fixture knows, and
  CLOCK_THREAD_CPUTIME_ID per second of audio. Beside it, `bench/voice_cost`
  of commit {previous_voice} (the detector before its second test), built
  from that commit by `bench/run.sh` and run in the same run. The station's
  own CPU above includes its voice watch on the room's speech."""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--procwatch", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--level-cost", default="")
    parser.add_argument("--voice-cost", default="")
    parser.add_argument("--voice-runs", type=int, default=2)
    parser.add_argument("--previous-voice-cost", default="",
                        help="bench/voice_cost of the detector before its second test")
    parser.add_argument("--previous-voice-name", default="the commit before it")
    parser.add_argument("--slow-ms", type=int, default=100,
                        help="the slowed disk's delay of each write and flush")
    parser.add_argument("--slow-answers", type=int, default=8,
                        help="answers started on each disk by each program")
    parser.add_argument("--slow-shifts", type=int, default=2,
                        help="shifts they are spread over")
    parser.add_argument("--slow-previous", default="",
                        help="the baseline on the slowed disk, if not the previous main")
    parser.add_argument("--slow-previous-name", default="")
    parser.add_argument("--strace-dir", default="",
                        help="with the slowed disk: an strace of each station's syncs, kept here")
    parser.add_argument("--previous", default="",
                        help="the previous main's program, measured beside this one")
    parser.add_argument("--previous-name", default="previous main")
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--sessions", type=int, default=5)
    parser.add_argument("--span", type=int, default=10)
    parser.add_argument("--cpu-window", type=int, default=60)
    parser.add_argument("--cpu-runs", type=int, default=5,
                        help="runs of the same steps of each program for the CPU figures")
    parser.add_argument("--perf-dir", default="",
                        help="with --only cpu: a perf profile of each CPU minute, kept here")
    parser.add_argument("--countdown", type=int, default=300)
    parser.add_argument("--box-at", type=int, default=120)
    parser.add_argument("--box-open", type=int, default=60)
    parser.add_argument("--mute-runs", type=int, default=10)
    parser.add_argument("--report-only", default="",
                        help="write RESULTS.md from the figures a run kept (work/figures.json)")
    parser.add_argument("--only", default="",
                        help="startup,stall,cpu,slow: only these, printed; RESULTS.md untouched")
    opts = parser.parse_args()
    os.makedirs(opts.work, exist_ok=True)
    # Qt's settings are the bench's to give each program, not the caller's.
    for name in QT_CHOICES + tuple(ON_QT_DEFAULTS):
        os.environ.pop(name, None)

    figures = os.path.join(opts.work, "figures.json")
    if opts.report_only:
        with open(opts.report_only) as f:
            kept = json.load(f)
        report(opts, kept["r"], kept["info"])
        return 0
    started = time.monotonic()
    info = machine()
    info["load_start"] = loadavg()
    r = {"incidents": []}
    # The private server's null sink renders in blocks as long as the
    # longest latency its listeners accept, up to 2 s: a recorder that
    # connects gets its first samples only with the next block, so every
    # recording would lose a random 0-2 s at its start. A listener asking
    # for 10 ms keeps the blocks short, as a sound card's are.
    listener = subprocess.Popen(["parec", "--latency-msec=10", "-d", "null.monitor", "--raw"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    opts.room = Room(opts.work)
    time.sleep(1)
    try:
        if opts.only:
            measure_only(opts, opts.only.split(","))
            return 0
        measure_startup(opts, r)
        measure_footprint(opts, r)
        measure_session(opts, r)
        measure_previous(opts, r)
        measure_slow_disk(opts, r)
        measure_countdown(opts, r)
        measure_mute_warning(opts, r)
        measure_level_cost(opts, r)
        measure_voice_warning(opts, r)
        measure_voice_cost(opts, r)
    except BenchError as error:
        print(f"bench: FAILED: {error} (logs in {opts.work})", file=sys.stderr)
        end_captures()
        return 1
    finally:
        opts.room.stop()
        listener.terminate()
        listener.wait()
    info["load_end"] = loadavg()
    info["minutes"] = (time.monotonic() - started) / 60
    # Kept, so that the report can be written again from them.
    with open(figures, "w") as f:
        json.dump({"r": r, "info": info}, f)
    report(opts, r, info)
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
