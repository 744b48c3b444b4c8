"""What every journey needs: an X server, a window manager and a session
bus of its own, the built Vardun in a scratch home, real X input through
xdotool, waits that poll for an outcome, and a picture of the screen with
Vardun's output when a step fails.

Windows, rows and buttons are found through the accessibility bus (AT-SPI),
which also reads a question's text; the input itself is X key presses and
pointer clicks, as a person's. Loopback only: the proxy listens on
127.0.0.1 and so does the origin.
"""

import base64
import contextlib
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from gi.repository import GLib

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE_ROOT, "tests", "support"))
from signal_ending import end_by_signal  # noqa: E402
# A sanitizer's report, as scripts/test.sh finds one in a test's output.
with open(os.path.join(SOURCE_ROOT, "tests", "sanitizer-report.regex")) as _pattern:
    SANITIZER_REPORT = re.compile(_pattern.read().rstrip("\n"), re.MULTILINE)
ORIGIN = os.path.join(SOURCE_ROOT, "scripts", "traffic", "origin.py")
SCREEN = "1280x800"
# Long enough for a loaded machine (a first web view takes seconds there,
# and 30 s was seen to run out); a passing run waits only as long as the
# outcome takes.
PATIENCE = 60.0
ATSPI_CALL_TIMEOUT_MS = 10000
# The session bus starts nothing on demand but the accessibility bus: a
# keyring started so would ask for a login keyring no one made.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={runtime}</listen>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""
ACCESSIBILITY_BUS_SERVICE = "/usr/share/dbus-1/services/org.a11y.Bus.service"
# GNOME's settings store, started on demand where a journey asks for it.
DCONF_SERVICE = "/usr/share/dbus-1/services/ca.desrt.dconf.service"
# Openbox's own configuration, to which the journeys add the key that
# desktops bind for a window's full screen (openbox's binds none).
OPENBOX_CONFIG = "/etc/xdg/openbox/rc.xml"
FULL_SCREEN_KEY = "F11"

_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36


# The code editor's questions when its page is late: no journey expects
# them, and one that meets them fails at once and says so, rather than
# typing into the question or waiting for a page behind it.
EDITOR_LATE = "The editor is taking longer than expected"
# How often a wait looks for them.
LATE_CHECK_INTERVAL = 1.0


class JourneyFailure(Exception):
    pass


_running = None  # the Journey under way, whose waits look for the editor's questions


def _no_reply(error):
    """Whether a call over the bus ran out of time: Vardun too busy to
    answer, which is no answer (nor an empty one)."""
    return isinstance(error, GLib.Error) and "Did not receive a reply" in str(error)


@contextlib.contextmanager
def unless_gone():
    """Passes over a call on an accessible that went meanwhile (a window
    closed, rows made anew); one that was not answered in time is raised
    again, for wait_for to ask again."""
    try:
        yield
    except GLib.Error as error:
        if _no_reply(error):
            raise


def wait_for(what, probe, timeout=PATIENCE, interval=0.1):
    """Polls probe until it returns something true, and returns that."""
    deadline = time.monotonic() + timeout
    checked = 0.0
    while True:
        try:
            value = probe()
        except GLib.Error as error:
            if not _no_reply(error):
                raise
            value = None
        # A crash fails the wait that sees it, whatever the journey waits
        # for: also where it is what met the wait (a window gone, a list
        # emptied).
        if _running:
            _running.fail_if_crashed(f"waiting for {what}")
        if value:
            return value
        if _running and time.monotonic() - checked >= LATE_CHECK_INTERVAL:
            try:
                _running.fail_if_editor_is_late(f"waiting for {what}")
                checked = time.monotonic()
            except GLib.Error as error:  # looked for again at the next round
                if not _no_reply(error):
                    raise
        if time.monotonic() > deadline:
            raise JourneyFailure(f"waited {timeout:.0f} s for {what}")
        time.sleep(interval)


def _die_with_parent():
    # A driver killed outright (a ctest timeout) takes its servers along.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


class Question:
    """A message box Vardun put up: its words and its buttons."""

    def __init__(self, journey, node, window):
        self.journey = journey
        self.node = node
        self.window = window
        self.texts = journey.texts(node)
        self.buttons = [button.get_name() for button in journey.find(node, role="push button")]

    def says(self, *words):
        return any(word in text for word in words for text in self.texts)

    def offers(self, *buttons):
        """Whether its buttons are these (regular expressions), in this order."""
        return len(buttons) == len(self.buttons) and all(map(re.fullmatch, buttons, self.buttons))

    def answer(self, button):
        """Clicks the button and waits for the box to go."""
        found = self.journey.find(self.node, role="push button", name=button)
        if not found:
            raise JourneyFailure(f"the question {self.texts} has no button {button!r}")
        self.journey.click(found[0])
        wait_for(f"the question to go after {button!r}", lambda: self.window not in self.journey.x_windows())


    def dismiss(self):
        """Presses Escape, as a person leaves a question, and waits for the box to go."""
        self.journey.key("Escape")
        wait_for("the question to go after Escape", lambda: self.window not in self.journey.x_windows())


class Journey:
    def __init__(self, name, vardun, build_dir, open_menus_first=False, helper=None, continue_late_editor=False,
                 expected_failure=None):
        self.name = name
        self.vardun = vardun
        self.helper = helper
        self.build_dir = build_dir
        self.failures = os.path.join(build_dir, "journeys", "failures")
        # Opening a shortcut's menu first tells a fault of the shortcuts from
        # one of the journey (menus validate their items as they open).
        self.open_menus_first = open_menus_first
        # A sanitized build's editor page can outlast its 5 s wait on a busy
        # machine: there the question is answered, elsewhere it fails.
        self.continue_late_editor = continue_late_editor
        # The harness's own check of a failure it must tell: the journey
        # passes by failing with this text in its "at 'STEP': WHY", once
        # Vardun then ends as at any journey's end.
        self.expected_failure = expected_failure
        self.failed_as_expected = False
        self.work = tempfile.mkdtemp(prefix=f"vardun-journey-{name}-")
        self.home = os.path.join(self.work, "home")
        self.log_path = os.path.join(self.work, "vardun.log")
        self.log_start = 0  # where the output of Vardun's last start begins
        self.env = dict(os.environ)
        self.processes = []
        self.app = None
        # How the journey ended Vardun: kill -9, or a quit it waited for.
        self.killed = False
        self.quit_as_asked = False
        # The signals the journey sent its last start (SIGTERM, SIGKILL):
        # Vardun ended by another crashed (crash_signal()).
        self.signals_sent = set()
        self.proxy_port = None
        self.origin_port = None
        self.origin_record = None
        self.step_name = "start"
        self.atspi = None
        self.display_server = None

    # --- the run ---------------------------------------------------------

    def __enter__(self):
        global _running
        # Whatever the servers start on their own (the accessibility bus,
        # Qt WebEngine's helpers) comes back to this process once orphaned,
        # so that the end finds and stops it.
        _libc.prctl(PR_SET_CHILD_SUBREAPER, 1)
        _running = self
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
        self.step_name = "start"
        try:
            self._start_display()
            self._start_bus()
            self._start_window_manager()
        except BaseException as error:
            # __exit__ is not called for a failed __enter__: say why here,
            # and leave no server behind.
            print(f"FAILED at 'start': {error}", file=sys.stderr)
            self._stop_everything()
            shutil.rmtree(self.work, ignore_errors=True)
            raise
        return self

    def __exit__(self, kind, error, trace):
        global _running
        _running = None
        failed = error is not None and not (isinstance(error, SystemExit) and error.code == 0)
        expected = None
        if self.expected_failure:
            told = f"at '{self.step_name}': {error}"
            if failed and isinstance(error, JourneyFailure) and self.expected_failure in told:
                print(f"failed as expected {told}", flush=True)
                expected, failed = error, False
            elif not failed:
                failed, error = True, JourneyFailure(f"passed, not failing with {self.expected_failure!r}")
        if not failed:
            self.step_name = "end"
            try:
                # A question that came after the last wait still fails the
                # journey; the one it was to fail on is still up.
                if expected is None:
                    wait_for("Vardun's windows read at the end",
                             lambda: self.fail_if_editor_is_late("at the end") or True)
                self._end_vardun()
            except JourneyFailure as problem:
                failed, error = True, problem
        if failed:
            self._keep_evidence()
        self._stop_everything()
        shutil.rmtree(self.work, ignore_errors=True)
        crash = self.crash_signal()
        if failed:
            print(f"FAILED at '{self.step_name}': {error}", file=sys.stderr)
            if crash:
                print(f"Vardun ended by signal {crash} ({signal.Signals(crash).name})", file=sys.stderr)
            if isinstance(error, JourneyFailure) and (kind is None or expected is not None):
                raise error
            return False
        self.failed_as_expected = expected is not None
        return self.failed_as_expected

    def crash_signal(self):
        """The signal Vardun's last start ended by, where the journey sent it
        no such signal (a crash: an abort, a segmentation fault, also as it
        was stopped after a failure); None for a Vardun that ended otherwise
        or runs."""
        if self.app is None or self.app.returncode is None or self.app.returncode >= 0:
            return None
        return None if -self.app.returncode in self.signals_sent else -self.app.returncode

    def end_as_vardun_ended(self):
        """Ends this process by the signal Vardun crashed with, if it did:
        ctest then tells the journey's try as a crash, which fails CI even
        when a second try passes (scripts/ctest-tries.sh signals)."""
        crash = self.crash_signal()
        if crash:
            end_by_signal(crash)

    def _end_vardun(self):
        """A Vardun still running goes on SIGTERM, cleanly; one that ended
        did as the journey asked. Its helpers end after it, and neither
        printed a sanitizer's report, even where nothing looked at their status."""
        if self.vardun_is_running():
            self.signals_sent.add(signal.SIGTERM)
            self.app.terminate()
            try:
                status = self.app.wait(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                raise JourneyFailure(f"Vardun did not end within {PATIENCE:.0f} s of SIGTERM") from None
            if status != 0:
                raise JourneyFailure(f"Vardun ended with {_how_it_ended(status)} on SIGTERM")
        elif self.app is not None and not self.killed and not self.quit_as_asked:
            raise JourneyFailure(f"Vardun ended by itself ({_how_it_ended(self.app.returncode)}) "
                                 "after the journey's last step")
        if self.helper:
            try:
                wait_for("the helpers to end after Vardun", lambda: not self.helper_pids(), timeout=PATIENCE)
            except JourneyFailure:
                raise JourneyFailure(f"the helper still runs {PATIENCE:.0f} s after Vardun ended "
                                     "(it ends when its client goes)") from None
        report = self.sanitizer_report()
        if report:
            raise JourneyFailure(f"a sanitizer's report in Vardun's output: {report.splitlines()[0]}")

    def sanitizer_report(self):
        """Vardun's output (and its helpers') from the first sanitizer's report on, or None."""
        if not os.path.exists(self.log_path):
            return None
        with open(self.log_path, errors="replace") as output:
            text = output.read()
        found = SANITIZER_REPORT.search(text)
        if not found:
            return None
        start = text.rfind("\n", 0, found.start()) + 1
        return text[start:start + 8000]

    @contextlib.contextmanager
    def step(self, name):
        """What the journey does now: a failure's picture is named after it."""
        self.step_name = name
        started = time.monotonic()
        print(f"-- {name}", flush=True)
        yield
        print(f"   done in {time.monotonic() - started:.1f} s", flush=True)

    def _keep_evidence(self):
        os.makedirs(self.failures, exist_ok=True)
        slug = re.sub(r"[^A-Za-z0-9]+", "-", self.step_name).strip("-").lower()
        picture = os.path.join(self.failures, f"{self.name}-{slug}.png")
        try:
            subprocess.run(["import", "-window", "root", picture], env=self.env, timeout=20, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            print(f"the screen: {picture}", file=sys.stderr)
        except (subprocess.SubprocessError, OSError) as problem:
            print(f"no picture of the screen: {problem}", file=sys.stderr)
        if os.path.exists(self.log_path):
            log = os.path.join(self.failures, f"{self.name}-vardun.log")
            shutil.copyfile(self.log_path, log)
            with open(self.log_path, errors="replace") as output:
                text = output.read()
            print(f"Vardun's output: {log}; its end:\n{text[-1500:]}", file=sys.stderr)
            # A sanitizer's report is longer than that end, and CI shows only this output.
            report = self.sanitizer_report()
            if report:
                print(f"the sanitizer's report:\n{report}", file=sys.stderr)

    def _spawn(self, argv, **options):
        env = options.pop("env", self.env)
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent,
                                   **options)
        self.processes.append(process)
        return process

    def _start_display(self):
        # A display number no other server holds (-displayfd), admitting only
        # clients with this run's cookie: journeys side by side never meet.
        cookie = os.urandom(16).hex()
        server_auth = os.path.join(self.work, "server.auth")
        client_auth = os.path.join(self.work, "client.auth")
        for path in (server_auth, client_auth):
            open(path, "w").close()
        subprocess.run(["xauth", "-q", "-f", server_auth, "add", ":0", ".", cookie], check=True)
        read_end, write_end = os.pipe()
        log_path = os.path.join(self.work, "xvfb.log")
        with open(log_path, "w") as log:
            server = self._spawn(["Xvfb", "-displayfd", str(write_end), "-auth", server_auth, "-nolisten", "tcp",
                                  "-screen", "0", SCREEN + "x24"], stdout=log, stderr=log, pass_fds=(write_end,))
        self.display_server = server
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()  # written once the server listens
        if not number.isdigit():
            raise JourneyFailure("Xvfb did not start: " + open(log_path).read()[-500:])
        subprocess.run(["xauth", "-q", "-f", client_auth, "add", f":{number}", ".", cookie], check=True)
        self.env.update(DISPLAY=f":{number}", XAUTHORITY=client_auth)
        # Openbox gives up at once on a display that does not answer it (a
        # loaded run saw both its starts fail so): the first client starts
        # once one with the run's cookie is answered.
        def answers():
            try:
                return subprocess.run(["xprop", "-root", "-len", "0", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      timeout=10).returncode == 0
            except subprocess.TimeoutExpired:
                return False
        wait_for("the display to answer", lambda: server.poll() is not None or answers())
        if server.poll() is not None:
            raise JourneyFailure(f"Xvfb ended with status {server.returncode}: " + open(log_path).read()[-500:])

    def _start_bus(self):
        # A session bus of the run's own: nothing reaches the user's desktop
        # (its keyring, its proxy settings, a Vardun running there).
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"), XDG_RUNTIME_DIR=runtime)
        services = os.path.join(self.work, "bus-services")
        os.makedirs(services)
        shutil.copy(ACCESSIBILITY_BUS_SERVICE, services)
        config = os.path.join(self.work, "bus.conf")
        with open(config, "w") as file:
            file.write(BUS_CONFIG.format(runtime=runtime, services=services))
        with open(os.path.join(self.work, "bus.log"), "w") as log:
            bus = self._spawn(["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile",
                               "--print-address=1"], stdout=subprocess.PIPE, stderr=log, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise JourneyFailure("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_window_manager(self):
        # Openbox has the screen once it names itself on the root window;
        # from then on it maps, focuses and stacks the windows to come. A
        # start was seen to come to nothing on a loaded machine: one that
        # ends is started once more, and what it wrote is told.
        with open(OPENBOX_CONFIG) as default:
            config = default.read()
        binding = f'<keybind key="{FULL_SCREEN_KEY}"><action name="ToggleFullscreen"/></keybind>'
        self.write_home_file(".config/openbox/rc.xml", config.replace("<keyboard>", "<keyboard>\n" + binding, 1))
        for attempt in (1, 2):
            log_path = os.path.join(self.work, f"openbox-{attempt}.log")
            with open(log_path, "w") as log:
                manager = self._spawn(["openbox"], stdout=log, stderr=log)
            wait_for("openbox", lambda: manager.poll() is not None
                     or "window id #" in self._xprop("-root", "_NET_SUPPORTING_WM_CHECK"))
            if manager.poll() is None:
                return
            print(f"openbox ended at start with status {manager.returncode}: {open(log_path).read()[-500:]}",
                  file=sys.stderr, flush=True)
        server = self.display_server
        state = "running" if server.poll() is None else f"ended with status {server.returncode}"
        raise JourneyFailure(f"openbox did not start (Xvfb {state}: "
                             + open(os.path.join(self.work, "xvfb.log")).read()[-500:] + ")")

    def _stop_everything(self):
        if self.app and self.app.poll() is None:
            self.signals_sent.add(signal.SIGTERM)
            self.app.terminate()
            try:
                self.app.wait(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                self.signals_sent.add(signal.SIGKILL)
                self.app.kill()
                self.app.wait()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for _ in range(100):  # orphans that came back here (see __enter__)
            with contextlib.suppress(ChildProcessError):
                while os.waitpid(-1, os.WNOHANG)[0] > 0:
                    pass
            orphans = _children_of(os.getpid())
            if not orphans:
                break
            for pid in orphans:
                with contextlib.suppress(ProcessLookupError):
                    os.kill(pid, signal.SIGKILL)
            time.sleep(0.1)

    # --- Vardun ----------------------------------------------------------

    def prepare_home(self, preferences=None):
        """Preferences as for a user who wants the proxy on loopback, on a free port."""
        settings = {
            "httpProxyAutoAssignPort": True,
            "httpProxyListenOnAllInterfaces": False,
            "statusCenterShowGetReadyOnLaunch": False,
        }
        settings.update(preferences or {})
        path = self.write_home_file(".config/vardun/preferences.json", json.dumps(settings, indent=2))
        os.chmod(path, 0o600)

    def home_path(self, relative):
        return os.path.join(self.home, relative)

    def write_home_file(self, relative, text):
        path = self.home_path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as file:
            file.write(text)
        return path

    def read_home_file(self, relative):
        with open(self.home_path(relative)) as file:
            return file.read()

    def install_vardun(self):
        """`cmake --install` of the build into a prefix of the run's own, as a
        user installs into ~/.local (the desktop's caches of the prefix made
        with it); returns the prefix."""
        prefix = os.path.join(self.work, "prefix")
        installed = subprocess.run(["cmake", "--install", self.build_dir, "--prefix", prefix], env=self.env,
                                   capture_output=True, text=True, timeout=PATIENCE * 4)
        if installed.returncode != 0:
            raise JourneyFailure(f"cmake --install failed: {(installed.stdout + installed.stderr)[-1500:]}")
        return prefix

    def desktop_env(self, prefix):
        """The run's environment with the prefix's share first for the desktop
        (its MIME package and Vardun's entry), and a PATH without its bin."""
        return dict(self.env, XDG_DATA_DIRS=os.path.join(prefix, "share") + ":/usr/share",
                    PATH="/usr/bin:/bin")

    def start_vardun(self):
        """Starts Vardun and waits for its proxy and its first session window."""
        self.launch_vardun()
        return self.front_window("Session 1")

    def launch_vardun(self):
        """Starts Vardun and waits for its proxy to listen."""
        self.spawn_vardun()
        self.wait_until_listening()

    def wait_until_listening(self):
        """Waits for the proxy of Vardun's last start to listen (after what
        start-up shows over its first window)."""
        self.proxy_port = int(wait_for('"Listening on 127.0.0.1:PORT" from Vardun', self._listening_port))

    def spawn_vardun(self):
        """Starts Vardun; nothing is waited for."""
        if not os.path.exists(self.home_path(".config/vardun/preferences.json")):
            self.prepare_home()
        env = dict(self.env, QT_QPA_PLATFORM="xcb", VARDUN_LOG_STDERR="1",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # Every start's output, and its helpers', stays in the one log (the
        # helper may outlive the Vardun that started it and write on).
        self.log_start = os.path.getsize(self.log_path) if os.path.exists(self.log_path) else 0
        with open(self.log_path, "a") as log:
            self.app = self._spawn([self.vardun], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=self.home)
        self.killed = False
        self.quit_as_asked = False
        self.signals_sent = set()
        self.proxy_port = None
        self._connect_accessibility()

    def _listening_port(self):
        if self.app.poll() is not None:
            raise JourneyFailure(f"Vardun ended at start with status {self.app.returncode}")
        with open(self.log_path, errors="replace") as log:
            log.seek(self.log_start)
            found = re.search(r"^Listening on 127\.0\.0\.1:(\d+)$", log.read(), re.MULTILINE)
        return found and found.group(1)

    def vardun_is_running(self):
        return self.app is not None and self.app.poll() is None

    def wait_for_vardun_to_end(self):
        """Waits for a quit the journey asked for: Vardun ends with status 0."""
        wait_for("Vardun to end", lambda: not self.vardun_is_running())
        if self.app.returncode != 0:
            raise JourneyFailure(f"Vardun ended with {_how_it_ended(self.app.returncode)}")
        self.quit_as_asked = True

    def fail_if_crashed(self, when):
        """Fails when Vardun ended with a signal the journey did not send (a
        sanitizer's report aborts it), or with a status other than 0."""
        if self.app is None or self.killed or self.app.poll() is None or self.app.returncode == 0:
            return
        if self.app.returncode < 0:
            raise JourneyFailure(f"Vardun crashed (signal {-self.app.returncode}) {when}")
        raise JourneyFailure(f"Vardun ended with status {self.app.returncode} {when}")

    def kill_vardun(self):
        """kill -9, as a crash ends it. A Vardun that had ended before the
        signal came (a crash since the last wait) fails the journey."""
        self.signals_sent.add(signal.SIGKILL)
        self.app.kill()  # nothing, where it was seen ended already
        status = self.app.wait()
        if status != -signal.SIGKILL:
            raise JourneyFailure(f"Vardun ended by itself ({_how_it_ended(status)}) before the journey killed it")
        self.killed = True

    # --- the system proxy helper and the desktop's proxy settings --------

    def helper_pids(self):
        """The helpers running for the journey's home (Vardun starts them detached;
        other tests run the same program)."""
        if not self.helper:
            raise JourneyFailure("the journey needs --helper")
        own_home = f"HOME={self.home}".encode()
        pids = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                with contextlib.suppress(OSError):
                    if os.readlink(f"/proc/{entry}/exe") != os.path.realpath(self.helper):
                        continue
                    with open(f"/proc/{entry}/environ", "rb") as environ:
                        if own_home in environ.read().split(b"\0"):
                            pids.append(int(entry))
        return pids

    def kill_helper(self):
        """kill -9 of the helper; it comes back to this process when orphaned (see __enter__)."""
        pids = wait_for("the helper to run", self.helper_pids)
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
            with contextlib.suppress(ChildProcessError):
                os.waitpid(pid, 0)

    def use_gnome_settings(self):
        """GNOME's settings in dconf on the journey's own bus, kept under its
        home: the helper writes the desktop's proxy there."""
        shutil.copy(DCONF_SERVICE, os.path.join(self.work, "bus-services"))
        subprocess.run(["dbus-send", "--session", "--type=method_call", "--print-reply", "--dest=org.freedesktop.DBus",
                        "/org/freedesktop/DBus", "org.freedesktop.DBus.ReloadConfig"], env=self.env, check=True,
                       capture_output=True, timeout=20)
        # GNOME's store on any desktop the journey runs on (the helper takes
        # KDE's where XDG_CURRENT_DESKTOP names KDE).
        self.env.pop("XDG_CURRENT_DESKTOP", None)
        self.env["GSETTINGS_BACKEND"] = "dconf"
        # The helper starts and answers late on a busy machine: the
        # journey's own waits end a failing run, not Vardun's limits on it
        # (milliseconds).
        self.env["VARDUN_HELPER_TIMEOUT_MS"] = "120000"

    def gsettings(self, *arguments):
        result = subprocess.run(["gsettings", *arguments], env=self.env, capture_output=True, text=True, timeout=20)
        if result.returncode != 0:
            raise JourneyFailure(f"gsettings {' '.join(arguments)}: {result.stderr.strip()}")
        return result.stdout.strip()

    # --- traffic ---------------------------------------------------------

    def start_tray(self):
        """A system tray at the screen's bottom right, where a desktop's panel
        holds one: Vardun started after it shows its icon there, and keeps
        running when its last window closes."""
        self._spawn(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "28",
                     "--SetDockType", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("the tray", lambda: subprocess.run(["xdotool", "search", "--class", "trayer"], env=self.env,
                                                    capture_output=True, text=True, timeout=20).stdout.strip())

    def start_origin(self):
        self.origin_record = os.path.join(self.work, "origin-received.jsonl")
        origin = self._spawn([sys.executable, ORIGIN, "--record", self.origin_record], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True)
        line = origin.stdout.readline()
        if not line.startswith("port "):
            raise JourneyFailure("the origin did not start")
        self.origin_port = int(line.split()[1])

    def origin_url(self, path):
        return f"http://127.0.0.1:{self.origin_port}{path}"

    def origin_received(self):
        """What the origin received, in order: {method, target, fields: [[name, value]], body: bytes}."""
        if not os.path.exists(self.origin_record):
            return []
        with open(self.origin_record) as record:
            entries = [json.loads(line) for line in record if line.endswith("\n")]
        for entry in entries:
            entry["body"] = base64.b64decode(entry["body"])
        return entries

    def through_proxy(self, url, upload=None, fields=()):
        """curl through Vardun: (status, {lower-case field name: value}, body as text, bytes that are no
        UTF-8 replaced).
        upload: a file POSTed as it is, with the request fields given."""
        # An empty --noproxy: a no_proxy naming loopback must not send curl around the proxy.
        sending = ["--data-binary", "@" + upload] if upload else []
        for field in fields:
            sending += ["--header", field]
        result = subprocess.run(["curl", "--silent", "--show-error", "--max-time", "20", "--noproxy", "",
                                 "--proxy", f"http://127.0.0.1:{self.proxy_port}", "--dump-header", "-",
                                 *sending, url], capture_output=True, text=True, errors="replace")
        if result.returncode != 0:
            raise JourneyFailure(f"curl through the proxy to {url}: {result.stderr.strip()}")
        head, _, body = result.stdout.replace("\r\n", "\n").partition("\n\n")
        lines = head.split("\n")
        fields = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            fields.setdefault(name.strip().lower(), value.strip())
        return int(lines[0].split()[1]), fields, body

    # --- input -----------------------------------------------------------

    def _xdotool(self, *arguments):
        result = subprocess.run(["xdotool", *map(str, arguments)], env=self.env, capture_output=True, text=True,
                                timeout=20)
        if result.returncode != 0:
            raise JourneyFailure(f"xdotool {' '.join(map(str, arguments))}: {result.stderr.strip()}")
        return result.stdout

    def key(self, *keys):
        """Key presses as the keyboard sends them, to whatever has the focus."""
        self._xdotool("key", "--delay", "40", *keys)

    @contextlib.contextmanager
    def holding(self, key):
        """key (an X key name: Alt_L) held down while the block runs, let go
        of after it, however it ended."""
        self._xdotool("keydown", key)
        try:
            yield
        finally:
            self._xdotool("keyup", key)

    def type(self, text):
        self._xdotool("type", "--delay", "20", text)

    def _point_at(self, x, y):
        # xdotool's --sync waits some 15 s for a move that moves nothing
        # (a second click where the last one was).
        where = dict(line.split("=", 1) for line in self._xdotool("getmouselocation", "--shell").split())
        if (int(where["X"]), int(where["Y"])) != (x, y):
            self._xdotool("mousemove", "--sync", x, y)

    def click_at(self, x, y):
        self._point_at(x, y)
        self._xdotool("click", "1")

    def press_and_drag(self, start, through):
        """The left button pressed at start (x, y), the pointer moved through
        the points given, and let go at the last."""
        self._xdotool("mousemove", "--sync", *start, "mousedown", "1")
        for point in through:
            self._xdotool("mousemove", "--sync", *point)
        self._xdotool("mouseup", "1")

    def drag_then(self, start, through, keys=(), what="the dragged picture", then=()):
        """The left button pressed at start (x, y) and the pointer moved
        through the points given; once a picture follows the pointer (a drag
        under way: a window of its own that comes on the screen), keys are
        pressed, the pointer is moved on through the points of `then`, and
        the button is let go where it is. Returns once the picture has gone.
        (Moves that come faster than Vardun takes them reach it as the last
        one alone: a drag to be under way before its way back waits.)"""
        before = self._shown_x_windows()
        self._xdotool("mousemove", "--sync", *start, "mousedown", "1")
        for point in through:
            self._xdotool("mousemove", "--sync", *point)
        picture = set()
        try:
            picture = wait_for(what, lambda: self._shown_x_windows() - before)
            if keys:
                self.key(*keys)
            for point in then:
                self._xdotool("mousemove", "--sync", *point)
        finally:
            self._xdotool("mouseup", "1")
        wait_for("the drag to end", lambda: not (self._shown_x_windows() & picture))

    def click(self, node):
        """A click in the middle of a widget."""
        self.click_at(*self.center(node))

    def drag(self, start, end, steps=4):
        """The left button pressed at start, moved to end in steps, released there."""
        (x1, y1), (x2, y2) = start, end
        moves = []
        for step in range(1, steps + 1):
            moves += ["mousemove", "--sync", x1 + (x2 - x1) * step // steps, y1 + (y2 - y1) * step // steps,
                      "sleep", "0.1"]
        self._xdotool("mousemove", "--sync", x1, y1, "mousedown", "1", *moves, "mouseup", "1")

    def middle_click(self, node):
        """A click of the middle button in the middle of a widget: X's paste of the selection."""
        self._xdotool("mousemove", "--sync", *self.center(node), "click", "2")

    def put_on_clipboard(self, text, selection="clipboard"):
        """text on the clipboard, as another program puts it there when a person
        copies (selection="primary": selects it there, for the middle button).
        xclip keeps it until something else takes that selection."""
        subprocess.run(["xclip", "-selection", selection, "-in"], input=text, text=True, env=self.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20, check=True)

    def clipboard_text(self, selection="clipboard"):
        """What the clipboard holds now as another program pastes it (selection="primary":
        what X's selection holds, as a middle click elsewhere gets it), or None."""
        run = subprocess.run(["xclip", "-selection", selection, "-out"], env=self.env, capture_output=True,
                             timeout=20)
        return run.stdout.decode("utf-8", "replace") if run.returncode == 0 else None

    def right_click(self, node):
        """A right click in the middle of a widget: the press, then the release."""
        self._point_at(*self.center(node))
        self._xdotool("click", "3")

    def open_menu(self, action, what):
        """Does action (a right click, say) and waits for a menu to show on the
        screen; the keys go to it from then on. The accessibility bus does
        not show a popup's items, so they are picked with the keys. Returns
        the X windows that came on the screen (the menu's)."""
        before = self._shown_x_windows()
        action()
        return wait_for(what, lambda: self._shown_x_windows() - before)

    def shown_box(self, window):
        """(x, y, width, height) of an X window (a menu's) on the screen, or
        None when it is not shown."""
        info = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True, text=True,
                              timeout=20).stdout
        if not re.search(r"^\s*Map State: IsViewable$", info, re.MULTILINE):
            return None
        box = [re.search(rf"^\s*{key}:\s*(-?\d+)$", info, re.MULTILINE)
               for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
        return tuple(int(found.group(1)) for found in box) if all(box) else None

    def _shown_x_windows(self):
        # Menus are not managed by the window manager: every mapped window.
        listed = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=self.env,
                                capture_output=True, text=True, timeout=20).stdout
        return set(int(word) for word in listed.split())

    def choose(self, menu, item):
        """menu > item with the pointer: Alt and the menu's first letter open
        it, a click takes the item."""
        window = self.focused_window()
        self.key(f"alt+{menu[0].lower()}")
        entry = wait_for(f"{menu} > {item} on the screen", lambda: self._menu_item(window, item))
        if not self.is_enabled(entry):
            raise JourneyFailure(f"{menu} > {item} is disabled")
        self.click(entry)

    def _menu_item(self, window, item):
        """The item of an open menu, on the screen."""
        found = self.find(window, role="menu item", name=re.escape(item))
        if not found:
            # Every window's menu bar holds the same menus, and the
            # accessibility bus places them under the bar that showed them
            # first: in a window with tabs that may be a tab's own bar,
            # hidden while the tabs' host shows its own.
            showing = self.atspi.StateType.SHOWING
            found = [node for node in self.find(window, role="menu item", name=re.escape(item), hidden=True)
                     if node.get_state_set().contains(showing)]
        return found[0] if found else None

    def find_menu_item(self, window, item):
        """The item titled item of a menu open on the screen (a submenu's
        too), or None."""
        return self._menu_item(window, item)

    def _enabled_or_fail(self, menu, item, entry):
        if not self.is_enabled(entry):
            raise JourneyFailure(f"{menu} > {item} is disabled")

    def choose_with_pointer(self, menu, item):
        """menu > item with the pointer alone: a click on the menu's title in
        the menu bar, then one on the item."""
        window = self.focused_window()
        self.wait_until_in_front(window)
        bar = wait_for("the menu bar", lambda: self.find(window, role="menu bar"))[0]
        title = wait_for(f"{menu} in the menu bar",
                         lambda: self.find(bar, role="menu item", name=re.escape(menu), hidden=True))[0]
        # Every window's menu bar holds the same menus, and the accessibility
        # bus places their titles in the bar that showed them first: the
        # title lies as far into this bar as into that one. That bar may be
        # hidden (a tab's own, while the tabs' host shows its own), with no
        # place of its own on the screen; its titles are still told where it
        # would be, at the top left of the nearest widget around it that
        # has a place (the pages of the tabs).
        x, y, width, height = self.extents(title)
        theirs = title.get_parent()
        while theirs is not None and self.extents(theirs)[2] <= 0 and theirs.get_role_name() != "application":
            theirs = theirs.get_parent()
        if theirs is None or self.extents(theirs)[2] <= 0:
            raise JourneyFailure(f"{menu} in the menu bar has no place on the screen")
        their_x, their_y, _, _ = self.extents(theirs)
        bar_x, bar_y, _, _ = self.extents(bar)
        self.click_at(bar_x + x - their_x + width // 2, bar_y + y - their_y + height // 2)
        entry = wait_for(f"{menu} > {item} on the screen", lambda: self._menu_item(window, item))
        self._enabled_or_fail(menu, item, entry)
        # The open menu is placed where it shows.
        x, y, width, height = self.extents(entry)
        self.click_at(x + width // 2, y + height // 2)

    def activate(self, title):
        """Brings the window titled title forward as a taskbar or a pager
        does: the window manager is asked to activate it. Returns it, once in front."""
        for window in self.x_windows():
            if self._xdotool("getwindowname", window).strip() == title:
                self._xdotool("windowactivate", window)
                return self.front_window(re.escape(title))
        raise JourneyFailure(f"no window titled {title!r} for the window manager to activate")

    def choose_with_keys(self, menu, item, first="File"):
        """menu > item with the keys alone, as a person walks the menu bar: Alt
        and the letter of the first menu open it, Right moves on to the next
        menu until menu is open, Down moves to the item and Return picks it."""
        window = self.focused_window()
        bar = wait_for("the menu bar", lambda: self.find(window, role="menu bar"))[0]
        titles = [node.get_name() for node in self.find(bar, role="menu item", hidden=True)
                  if node.get_parent() is not None and node.get_parent().get_role_name() == "menu bar"]
        if first not in titles or menu not in titles:
            raise JourneyFailure(f"no {first} or {menu} among the menus {titles}")
        self.key(f"alt+{first[0].lower()}")
        wait_for(f"the {first} menu", lambda: [node for node in self.find(window, role="menu item")
                                                if node.get_parent().get_role_name() == "popup menu"])
        steps = titles.index(menu) - titles.index(first)
        if steps > 0:
            self.key(*["Right"] * steps)
        entry = wait_for(f"{menu} > {item} on the screen", lambda: self._menu_item(window, item))
        self._enabled_or_fail(menu, item, entry)
        focused = self.atspi.StateType.FOCUSED

        def focused_item():
            return next((node.get_name() for node in self.find(window, role="menu item")
                         if node.get_state_set().contains(focused)), None)

        for _ in range(40):
            if entry.get_state_set().contains(focused):
                break
            before = focused_item()
            self.key("Down")
            # The next look waits for this key's move: one that read a step
            # late would press Down past the item.
            with contextlib.suppress(JourneyFailure):
                wait_for("the menu's focus to move", lambda: focused_item() != before, timeout=2)
        else:
            raise JourneyFailure(f"Down never reaches {menu} > {item}")
        self.key("Return")

    def shortcut(self, menu, item, keys):
        """The key combination of menu > item, pressed in the window that has the focus."""
        bar = self.find(self.focused_window(), role="menu bar")
        entries = self.find(bar[0], role="menu item", name=re.escape(item), hidden=True) if bar else []
        if entries and not self.is_enabled(entries[0]):
            when = "opened first" if self.open_menus_first else f"as {keys} is pressed"
            print(f"   {menu} > {item} is disabled in the menu ({when})", flush=True)
        if self.open_menus_first:
            # Alt and the menu's first letter open it; Escape closes it, and
            # again leaves the menu bar.
            self.key(f"alt+{menu[0].lower()}", "Escape", "Escape")
        self.key(keys)

    # --- windows and widgets (AT-SPI) ------------------------------------

    def _connect_accessibility(self):
        for name in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
            os.environ[name] = self.env[name]
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        self.atspi = Atspi
        Atspi.init()
        # A sanitized build on a busy machine answers a call in seconds, not
        # in the library's 0.8 s.
        Atspi.set_timeout(ATSPI_CALL_TIMEOUT_MS, 30000)

    def _application(self):
        desktop = self.atspi.get_desktop(0)
        desktop.clear_cache()
        for index in range(desktop.get_child_count()):
            # An application that leaves the bus meanwhile (Vardun as it
            # quits) is not there any more.
            with unless_gone():
                child = desktop.get_child_at_index(index)
                if child is not None and child.get_name() == "Vardun":
                    child.clear_cache()
                    return child
        return None

    def windows(self):
        """Vardun's top-level windows on the screen, as [(role, title, accessible)]."""
        app = self._application() if self.vardun_is_running() else None
        found = []
        count = 0
        with unless_gone():
            count = app.get_child_count() if app else 0
        for index in range(count):
            with unless_gone():  # one closing meanwhile
                child = app.get_child_at_index(index)
                if child is None or child.get_name() == "Offscreen":
                    continue
                if child.get_state_set().contains(self.atspi.StateType.VISIBLE):
                    found.append((child.get_role_name(), child.get_name(), child))
        return found

    def window(self, title):
        """The window whose title matches; waits until it is on the screen."""
        def present():
            if self.app is not None and self.app.poll() is not None:
                raise JourneyFailure(f"Vardun ended with status {self.app.returncode} instead of showing {title!r}")
            return next((node for _, name, node in self.windows() if re.fullmatch(title, name)), None)
        return wait_for(f"a window titled {title!r}", present)

    def front_window(self, title):
        """The window whose title matches, once it has the focus where openbox put it."""
        node = self.window(title)
        self.wait_until_in_front(node)
        return node

    def wait_until_in_front(self, node):
        """Waits until the window that holds node has the focus and Vardun
        tells where openbox placed it. A window is on the accessibility bus
        as it is shown; openbox maps, places and focuses it after that, and
        until Vardun hears of the move its widgets are reported where the
        window was asked to be: a click aimed there lands on the window
        behind (which comes forward) and keys go to the last one focused."""
        window = self.top_level(node)
        role, name = window.get_role_name(), window.get_name()
        seen = {}

        def in_front():
            active = self._active_window()
            box = self.extents(window)
            seen.update(active=active, reported=box)
            # A question's name is its text, not its title.
            return active is not None and active[1] == box and (role == "alert" or name == active[0])

        try:
            wait_for(f"{name!r} in front", in_front)
        except JourneyFailure as failure:
            raise JourneyFailure(f"{failure}: the active window is {seen.get('active')}, "
                                 f"Vardun reports the window at {seen.get('reported')}") from None

    def window_place(self, node):
        """(x, y) of the inside of the window that holds node, on the screen,
        once it is in front: where the window manager placed it."""
        self.wait_until_in_front(node)
        active = self._active_window()
        if active is None:
            raise JourneyFailure("no window has the focus")
        return active[1][:2]

    def top_level(self, node):
        while True:
            parent = node.get_parent()
            if parent is None or parent.get_role_name() == "application":
                return node
            node = parent

    def _active_window(self):
        """(title, (x, y, width, height)) of the window that has the focus, or None."""
        # xdotool's own geometry counts a reparented window's frame twice.
        active = subprocess.run(["xdotool", "getactivewindow"], env=self.env, capture_output=True, text=True,
                                timeout=20)
        if active.returncode != 0:
            return None
        info = subprocess.run(["xwininfo", "-id", active.stdout.strip()], env=self.env, capture_output=True,
                              text=True, timeout=20).stdout
        title = re.search(r'^xwininfo: Window id: \S+ "(.*)"$', info, re.MULTILINE)
        box = [re.search(rf"^\s*{key}:\s*(-?\d+)$", info, re.MULTILINE)
               for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
        if not title or not all(box):
            return None
        return title.group(1), tuple(int(found.group(1)) for found in box)

    def focused_window(self):
        title = self._xdotool("getactivewindow", "getwindowname").strip()
        return next((node for _, name, node in self.windows() if name == title), None)

    def find(self, root, role=None, name=None, hidden=False):
        """Widgets on the screen (or hidden too) under root of that role and name (a regular
        expression), in tree order."""
        found = []
        showing = self.atspi.StateType.SHOWING

        def walk(node, depth):
            count = None
            with unless_gone():
                node_role, node_name = node.get_role_name(), node.get_name() or ""
                visible = hidden or depth == 0 or node.get_state_set().contains(showing)
                count = node.get_child_count()
            if count is None or not visible:
                return
            if (role is None or node_role == role) and (name is None or re.fullmatch(name, node_name)):
                found.append(node)
            if node_role == "menu bar" and role not in ("menu bar", "menu item") or depth > 40:
                return
            for index in range(count):
                child = None
                with unless_gone():
                    child = node.get_child_at_index(index)
                if child is not None:
                    walk(child, depth + 1)

        if root is not None:
            walk(root, 0)
        return found

    def texts(self, root):
        """What a person reads in root: its labels, in order."""
        return [node.get_name() for node in self.find(root, role="label") if node.get_name()]

    def text_of(self, field):
        return field.get_text(0, -1)

    def is_enabled(self, node):
        return node.get_state_set().contains(self.atspi.StateType.SENSITIVE)

    def is_selected(self, node):
        return node.get_state_set().contains(self.atspi.StateType.SELECTED)

    def extents(self, node):
        box = node.get_extents(self.atspi.CoordType.SCREEN)
        return box.x, box.y, box.width, box.height

    def placed_extents(self, node):
        """Where node is on the screen, once its window is in front (see wait_until_in_front)."""
        self.wait_until_in_front(node)
        return self.extents(node)

    def center(self, node):
        x, y, width, height = self.placed_extents(node)
        if width <= 0 or height <= 0:
            raise JourneyFailure(f"{node.get_role_name()} {node.get_name()!r} is not on the screen")
        return x + width // 2, y + height // 2

    def shows_drawing(self, x, y, width, height):
        """Whether the screen has more than a plain background there (a web page's text)."""
        colors = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                                 "-format", "%k", "info:"], env=self.env, capture_output=True, text=True).stdout
        return colors.strip().isdigit() and int(colors) > 16

    def grow_front_window(self, by):
        """Makes the window in front `by` pixels wider and taller, as a drag of its corner does."""
        active = self._xdotool("getactivewindow").strip()
        _, (_, _, width, height) = self._active_window()
        self._xdotool("windowsize", "--sync", active, width + by, height + by)

    def move_front_window(self, x, y):
        """Moves the window in front to x, y, as a drag of its title bar does."""
        active = self._xdotool("getactivewindow").strip()
        self._xdotool("windowmove", "--sync", active, x, y)

    def size_front_window(self, width, height):
        """Gives the window in front an inside of width x height, as a drag of its corner does."""
        self._xdotool("windowsize", "--sync", self._xdotool("getactivewindow").strip(), width, height)

    def front_window_state(self):
        """The window manager's _NET_WM_STATE words for the window in front (FULLSCREEN, MAXIMIZED_VERT, ...)."""
        state = self._xprop("-id", self.front_window_id(), "_NET_WM_STATE")
        return set(re.findall(r"_NET_WM_STATE_(\w+)", state))

    def front_frame_extents(self):
        """(left, right, top, bottom) of the frame openbox puts around the
        window in front, or None before it has told them."""
        extents = re.findall(r"\d+", self._xprop("-id", self.front_window_id(), "_NET_FRAME_EXTENTS").split("=")[-1])
        return tuple(map(int, extents)) if len(extents) == 4 else None

    def front_frame(self):
        """(x, y, width, height) of the window in front with its frame (title
        bar and borders), or None before openbox has told its frame."""
        active, extents = self._active_window(), self.front_frame_extents()
        if active is None or extents is None:
            return None
        (x, y, width, height), (left, right, top, bottom) = active[1], extents
        return x - left, y - top, width + left + right, height + top + bottom

    def work_area(self):
        """(x, y, width, height) of the screen's free area, as openbox has it."""
        area = re.findall(r"\d+", self._xprop("-root", "_NET_WORKAREA").split("=")[-1])
        return tuple(map(int, area[:4])) if len(area) >= 4 else (0, 0, *self.screen_size())

    def double_click_title_bar(self):
        """A double click on the middle of the title bar of the window in front."""
        _, (x, y, width, _) = self._active_window()
        extents = self.front_frame_extents()
        top = extents[2] if extents else 20
        self._point_at(x + width // 2, y - max(top // 2, 1))
        self._xdotool("click", "--repeat", "2", "--delay", "80", "1")

    def front_window_id(self):
        """The X window that has the focus: another one for a window made anew."""
        return self._xdotool("getactivewindow").strip()

    def is_full_screen(self):
        """Whether the window in front is full screen as the window manager
        has it: in that state, and covering the whole screen."""
        state = self._xprop("-id", self.front_window_id(), "_NET_WM_STATE")
        active = self._active_window()
        return ("_NET_WM_STATE_FULLSCREEN" in state and active is not None
                and active[1] == (0, 0, *self.screen_size()))

    def screen_size(self):
        """(width, height) of the journey's screen."""
        return tuple(map(int, SCREEN.split("x")))

    def transient_for(self, window):
        """The X window that `window` (an X window id) stands over, or None."""
        found = re.search(r"window id # (0x[0-9a-f]+)", self._xprop("-id", str(window), "WM_TRANSIENT_FOR"))
        return int(found.group(1), 16) if found else None

    def x_window_named(self, title):
        """The top-level X window titled `title` (a regular expression) that openbox manages, or None."""
        for window in self.x_windows():
            if re.fullmatch(title, self._xdotool("getwindowname", window).strip()):
                return window
        return None

    def stacking(self):
        """The managed X windows from the bottom to the top."""
        return [int(word, 16) for word in re.findall(r"0x[0-9a-f]+",
                                                      self._xprop("-root", "_NET_CLIENT_LIST_STACKING"))]

    def pixel(self, x, y):
        """The colour the screen shows at x, y, as ImageMagick names it (srgb(r,g,b))."""
        return subprocess.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-format", "%[pixel:p{0,0}]",
                               "info:"], env=self.env, capture_output=True, text=True).stdout.strip()

    # --- questions (X and AT-SPI) ----------------------------------------

    def fail_if_editor_is_late(self, when):
        """Fails when Vardun asks whether to go on waiting for its code editor."""
        if self.atspi is None or not self.vardun_is_running():
            return
        for role, _, node in self.windows():
            if role != "alert":
                continue
            texts = []
            with unless_gone():  # closed meanwhile
                texts = self.texts(node)
            if any(EDITOR_LATE in text for text in texts):
                if self.continue_late_editor:
                    # As a person on a slow machine answers it.
                    continue_button = self.find(node, role="push button", name="Continue")
                    if continue_button:
                        print(f"   asked {' / '.join(texts)!r} {when}: Continue", flush=True)
                        self.click(continue_button[0])
                        continue
                raise JourneyFailure(f"Vardun asked {' / '.join(texts)!r} {when}: "
                                     "its code editor's page was not ready within its wait")

    def _xprop(self, *arguments):
        return subprocess.run(["xprop", *arguments], env=self.env, capture_output=True, text=True).stdout

    def x_windows(self):
        """The top-level windows openbox manages now."""
        return set(int(word, 16) for word in re.findall(r"0x[0-9a-f]+", self._xprop("-root", "_NET_CLIENT_LIST")))

    def expect_question(self, action, what):
        """Does action and returns the question Vardun asks; fails when it ends or does nothing instead."""
        before = self.x_windows()
        action()

        def asked():
            if not self.vardun_is_running():
                raise JourneyFailure(f"Vardun ended (status {self.app.returncode}) without asking {what}")
            boxes = [node for role, _, node in self.windows() if role == "alert"]
            new = self.x_windows() - before
            # A window that comes with the question (a tab taken out of its
            # window as another closes) is not the question: that one stands
            # over a window.
            over = [window for window in new if "window id #" in self._xprop("-id", str(window), "WM_TRANSIENT_FOR")]
            return boxes and new and (boxes[0], (over or sorted(new))[0])

        node, window = wait_for(f"Vardun to ask {what}", asked)
        question = Question(self, node, window)
        title = self._xdotool("getwindowname", window).strip()
        print(f"   asked in a new window ({title!r}): {' / '.join(question.texts)} {question.buttons}", flush=True)
        return question


def _how_it_ended(status):
    return f"signal {-status}" if status < 0 else f"status {status}"


def _children_of(pid):
    children = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid and fields[0] != "Z":
                children.append(int(entry))
    return children
