"""vossek-drive-cli monitor against the drive simulator on a pseudo-terminal,
publishing to a real mosquitto broker that each test starts on a free
loopback port; a paho client (or mosquitto_sub) is the independent consumer.
States and events carry the decoded values; a broker gone for ten seconds
leaves current retained states and the gap's events delivered or counted;
a partition leaves no stale state or event after a fresher one;
a wrong password and a certificate that does not match end the monitor with
status 3; commands from the broker reach the line only where allowed; the
last will marks a killed monitor offline."""

import datetime
import itertools
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

import paho.mqtt.client as mqtt

from loopback import free_port, listening, wait_for

BUILD_DIR = os.environ.get("VDD_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "build"))
SIM = os.path.join(BUILD_DIR, "vossek-drive-sim")
TABLE = os.path.join(BUILD_DIR, "templates", "database1", "RM40.DBF")
PROGRAM_FOLDER = tempfile.mkdtemp(prefix="vdd-monitor-program-")
CLI = os.path.join(PROGRAM_FOLDER, "vossek-drive-cli")
# A write of the control register (2000 hex) as the simulator logs it.
CONTROL_WRITE = "062000"
COMMAND_IDS = itertools.count()


def utc(seconds=0):
    """The UTC time now (and seconds later) as commands carry it."""
    when = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds)
    return when.strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"


def setUpModule():
    shutil.copy(os.path.join(BUILD_DIR, "vossek-drive-cli"), CLI)


def tearDownModule():
    shutil.rmtree(PROGRAM_FOLDER, True)


class Broker:
    """mosquitto on 127.0.0.1:port with the given lines added to its
    configuration; started again on the same port by start()."""

    def __init__(self, folder, port, *lines):
        self.port = port
        self.conf = os.path.join(folder, "broker-%d.conf" % port)
        self.log = os.path.join(folder, "broker-%d.log" % port)
        with open(self.conf, "w") as conf:
            conf.write("listener %d 127.0.0.1\n" % port)
            # Started as root, the broker would read and write as another
            # user, to whom the test's files are closed.
            conf.write("user %s\n" % pwd.getpwuid(os.geteuid()).pw_name)
            conf.write("".join(line + "\n" for line in lines))
        self.proc = None
        self.start()

    def start(self):
        with open(self.log, "a") as log:
            self.proc = subprocess.Popen(["mosquitto", "-c", self.conf], stdout=subprocess.DEVNULL, stderr=log)

        def started():
            if self.proc.poll() is not None:
                with open(self.log) as log:
                    raise AssertionError("the broker ended: " + log.read())
            return listening(self.port)
        wait_for("the broker on port %d" % self.port, started)

    def stop(self, how=signal.SIGKILL):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(how)
            self.proc.wait(10)
        self.proc = None


class Subscriber:
    """A paho client that keeps every message it receives as (topic, JSON)."""

    def __init__(self, port, topic="#", client_id=""):
        self.messages = []
        self.lock = threading.Lock()
        # A named client keeps its session (and the messages for it) while away.
        self.client = mqtt.Client(client_id, clean_session=not client_id)
        self.client.on_message = self.received
        self.client.connect("127.0.0.1", port)
        self.client.subscribe(topic, qos=1)
        self.client.loop_start()

    def received(self, client, userdata, message):
        try:
            payload = json.loads(message.payload)
        except ValueError:
            payload = message.payload  # a malformed command the test sent
        with self.lock:
            self.messages.append((message.topic, payload))

    def of(self, topic):
        with self.lock:
            return [payload for t, payload in self.messages if t == topic]

    def wait(self, topic, condition=lambda payload: True, what=None):
        found = []

        def seen():
            found[:] = [payload for payload in self.of(topic) if condition(payload)]
            return bool(found)
        wait_for(what or topic, seen, 60)
        return found[-1]

    def publish(self, topic, payload, retain=False):
        data = payload if isinstance(payload, bytes) else json.dumps(payload)
        self.client.publish(topic, data, qos=1, retain=retain).wait_for_publish()

    def command(self, topic, payload, retain=False, age=0):
        """A command as a control room sends it: with an id and its time."""
        self.publish(topic, {"id": "c%d" % next(COMMAND_IDS), "time": utc(-age), **payload}, retain)

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


class Proxy:
    """A TCP proxy on a free loopback port in front of a broker: it passes
    connections on ("forward"), cuts them at once ("close", as a load
    balancer does while the broker behind it restarts), or answers CONNECT
    with CONNACK 3, server unavailable ("unavailable")."""

    def __init__(self, port):
        self.port, self.target, self.mode = free_port(), port, "forward"
        self.server = socket.create_server(("127.0.0.1", self.port))
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            if self.mode == "close":
                client.close()
            elif self.mode == "unavailable":
                client.recv(1024)
                client.sendall(b"\x20\x02\x00\x03")
                client.close()
            else:
                upstream = socket.create_connection(("127.0.0.1", self.target))
                for a, b in ((client, upstream), (upstream, client)):
                    threading.Thread(target=self.pump, args=(a, b), daemon=True).start()

    @staticmethod
    def pump(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        self.server.close()


class MonitorTestCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vdd-monitor-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def broker(self, *lines, port=None):
        broker = Broker(self.folder, port or free_port(), *lines)
        self.addCleanup(broker.stop)
        return broker

    def subscriber(self, broker, topic="#", client_id=""):
        subscriber = Subscriber(broker.port, topic, client_id)
        self.addCleanup(subscriber.close)
        return subscriber

    def simulator(self, *args, name="sim"):
        """The simulator with a control FIFO; its stderr log holds every
        request it received ("RX ...")."""
        self.control = os.path.join(self.folder, name + ".control")
        self.sim_log = os.path.join(self.folder, name + ".log")
        log = open(self.sim_log, "w")
        sim = subprocess.Popen([SIM, "--control", self.control, *args], stdout=subprocess.PIPE, stderr=log,
                               text=True)
        self.addCleanup(lambda: (sim.terminate(), sim.wait(10), sim.stdout.close(), log.close()))
        return sim.stdout.readline().strip()

    def tell_simulator(self, line):
        with open(self.control, "w") as fifo:
            fifo.write(line + "\n")

    def polls_after(self, change):
        """Tells the simulator, and waits until drive 2 has been polled a few times since."""
        def polled():
            with open(self.sim_log) as log:
                return sum(line.startswith("RX 0203") for line in log)
        count = polled()
        self.tell_simulator(change)
        wait_for("polls after " + change, lambda: polled() > count + 5)

    def control_writes(self):
        with open(self.sim_log) as log:
            return [line.strip() for line in log if line.startswith("RX ") and CONTROL_WRITE in line]

    def monitor(self, port, broker_url, *args):
        args = [CLI, "monitor", "--port", port, "--mode", "rtu", "--baud", "9600", "--timeout", "200",
                "--table", TABLE, "--topic", "plant/line1", *(["--mqtt", broker_url] if broker_url else []), *args]
        proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        proc.notes = []
        reader = threading.Thread(target=lambda: proc.notes.extend(proc.stderr), daemon=True)
        reader.start()

        def end():
            if proc.poll() is None:
                proc.kill()
            proc.wait(10)
            reader.join(10)
            proc.stderr.close()
        self.addCleanup(end)
        return proc


def decoded(state):
    return {name: state[name]["value"] for name in ("frequency", "dc_voltage", "output_voltage", "speed",
                                                     "output_current")}


class PlantMonitor(MonitorTestCase):
    def test_states_events_and_allowed_commands(self):
        port = self.simulator("--drives", "1-3", "--fault", "3:7")
        broker = self.broker("allow_anonymous true")
        consumer = self.subscriber(broker)
        self.monitor(port, "mqtt://127.0.0.1:%d" % broker.port, "--addresses", "1-3", "--state-every", "2",
                     "--lost-after", "2", "--accept-commands", "--command-addresses", "2,3")

        still = consumer.wait("plant/line1/1/state")
        self.assertEqual(decoded(still), {"frequency": 0, "dc_voltage": 537, "output_voltage": 0, "speed": 0,
                                          "output_current": 0})
        self.assertEqual((still["frequency"]["unit"], still["dc_voltage"]["unit"], still["speed"]["unit"]),
                         ("Hz", "V", "r/min"))
        self.assertEqual((still["state"], still["running"], still["direction"], still["fault"]),
                         ("Stop", False, "none", None))
        trip = consumer.wait("plant/line1/3/event", lambda e: e["event"] == "trip")
        self.assertEqual((trip["fault_code"], trip["fault"]), (7, "0L1"))
        self.assertEqual(consumer.wait("plant/line1/3/state")["fault"], "0L1")
        monitor = consumer.wait("plant/line1/monitor", lambda m: m["requests"] > 0)
        self.assertEqual((monitor["status"], monitor["port_state"]), ("online", "port open"))

        # A trip while running: OC on drive 1.
        self.tell_simulator("fault 1 4")
        trip = consumer.wait("plant/line1/1/event", lambda e: e["event"] == "trip")
        self.assertEqual((trip["fault_code"], trip["fault"]), (4, "OC"))

        # Allowed: drive 2 runs forward, drive 3 is reset.
        consumer.command("plant/line1/2/command", {"command": "fwd", "id": 7})
        done = consumer.wait("plant/line1/2/command/result")
        self.assertGreater(done.pop("seq"), 0)
        self.assertEqual(done, {"command": "fwd", "result": "done", "address": 2, "id": 7})
        running = consumer.wait("plant/line1/2/state", lambda s: s["running"], "drive 2 running")
        self.assertEqual((running["direction"], running["state"]), ("forward", "Forward Start"))
        consumer.command("plant/line1/3/command", {"command": "reset"})
        cleared = consumer.wait("plant/line1/3/event", lambda e: e["event"] == "fault cleared")
        self.assertEqual(cleared["fault"], "0L1")

        # Not allowed, unknown, or no drive address: refused, nothing sent.
        writes = len(self.control_writes())
        for topic, payload, reason in (("plant/line1/1/command", {"command": "stop"}, "not among"),
                                       ("plant/line1/2/command", {"command": "explode"}, "unknown command"),
                                       ("plant/line1/0/command", {"command": "stop"}, "no drive address")):
            consumer.command(topic, payload)
            refused = consumer.wait(topic + "/result", lambda r, reason=reason: reason in r.get("reason", ""))
            self.assertEqual(refused["result"], "refused")
        self.assertEqual(len(self.control_writes()), writes)

        # Lost after two polls without a reply, and back.
        self.tell_simulator("drop 1")
        lost = consumer.wait("plant/line1/2/event", lambda e: e["event"] == "lost")
        self.assertEqual((lost["missed"], lost["reason"]), (2, "No response!"))
        self.assertFalse(consumer.wait("plant/line1/2/state", lambda s: not s["reachable"])["reachable"])
        self.tell_simulator("off")
        consumer.wait("plant/line1/2/event", lambda e: e["event"] == "back")

    def test_no_commands_without_accept_and_last_will(self):
        port = self.simulator("--drives", "1")
        broker = self.broker("allow_anonymous true")
        consumer = self.subscriber(broker)
        # A service's configuration file; the command line's topic wins.
        config = os.path.join(self.folder, "line1.ini")
        with open(config, "w") as ini:
            ini.write("[mqtt]\nmqtt=mqtt://127.0.0.1:%d\ntopic=elsewhere\n"
                      "[monitor]\naddresses=1\ncommand-addresses=1\n" % broker.port)
        monitor = self.monitor(port, None, "--config", config)
        self.assertFalse(consumer.wait("plant/line1/monitor")["commands"])

        # A port not there yet is tried again and reported, and polled once there.
        later = os.path.join(self.folder, "COM7")
        self.monitor(later, "mqtt://127.0.0.1:%d" % broker.port, "--topic", "plant/line2", "--addresses", "1")
        self.assertIn("port failed", consumer.wait("plant/line2/monitor")["port_state"])
        self.simulator("--drives", "1", "--link", later, name="later")
        consumer.wait("plant/line2/monitor", lambda m: m["port_state"] == "port open", "the port open")
        self.assertEqual(consumer.wait("plant/line2/1/state")["state"], "Stop")

        monitor.kill()
        # mosquitto_sub is a second, independent consumer of the retained will.
        wait_for("the last will on plant/line1/monitor", lambda: json.loads(subprocess.run(
            ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-t", "plant/line1/monitor", "-C", "1",
             "-W", "10"], capture_output=True, text=True, timeout=30).stdout or "{}").get("status") == "offline", 60)

    def test_broker_gone_for_ten_seconds(self):
        port = self.simulator("--drives", "1-3")
        store = os.path.join(self.folder, "store") + "/"
        os.mkdir(store)
        # The broker keeps its sessions across the restart, so the consumer
        # misses nothing sent before it is back itself.
        broker = self.broker("allow_anonymous true", "persistence true", "persistence_location " + store)
        consumer = self.subscriber(broker, client_id="historian")
        # One event fits while the broker is away; the rest are counted.
        self.monitor(port, "mqtt://127.0.0.1:%d" % broker.port, "--addresses", "1-3", "--event-queue", "1",
                     "--qos", "1")
        for address in (1, 2, 3):
            consumer.wait("plant/line1/%d/state" % address)
        consumer.close()

        broker.stop(signal.SIGTERM)
        time.sleep(1)
        self.tell_simulator("fault 1 4")
        time.sleep(2)
        self.tell_simulator("fault 2 5")
        time.sleep(7)
        broker.start()

        def retained(address):
            out = subprocess.run(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-t",
                                  "plant/line1/%d/state" % address, "-C", "1", "-W", "10"],
                                 capture_output=True, text=True, timeout=30).stdout
            return json.loads(out or "{}").get("fault", "none")
        wait_for("the retained states of the drives as they are now",
                 lambda: (retained(1), retained(2), retained(3)) == ("OC", "OE", None), 60)
        again = self.subscriber(broker, client_id="historian")
        # The latest event stays; the oldest gave way.
        trip = again.wait("plant/line1/2/event", lambda e: e["event"] == "trip")
        self.assertEqual(trip["fault"], "OE")
        monitor = again.wait("plant/line1/monitor", lambda m: m.get("events_dropped", 0) > 0)
        self.assertEqual((monitor["events_dropped"], monitor["status"]), (1, "online"))
        self.assertEqual(again.of("plant/line1/1/event"), [])

    def test_partition_leaves_nothing_stale_and_one_monitor_per_prefix(self):
        port = self.simulator("--drives", "1-2")
        store = os.path.join(self.folder, "store") + "/"
        os.mkdir(store)
        broker = self.broker("allow_anonymous true", "persistence true", "persistence_location " + store,
                             "autosave_interval 1")
        consumer = self.subscriber(broker, client_id="historian")
        url = "mqtt://127.0.0.1:%d" % broker.port
        monitor = self.monitor(port, url, "--addresses", "1-2", "--qos", "1")
        consumer.wait("plant/line1/2/state")
        # The historian's session is in the broker's store before the broker dies.
        wait_for("the broker's store", lambda: os.path.exists(os.path.join(store, "mosquitto.db")))
        consumer.close()

        polls_after = self.polls_after
        # The broker frozen: the trip goes out but is never answered; then
        # the broker is gone, the fault cleared, and the broker is back.
        broker.proc.send_signal(signal.SIGSTOP)
        polls_after("fault 2 9")
        broker.stop()
        wait_for("the loss noted", lambda: any("not reachable" in note for note in monitor.notes))
        polls_after("reset")
        broker.start()
        again = self.subscriber(broker, client_id="historian")
        wait_for("both events", lambda: {e["event"] for e in again.of("plant/line1/2/event")} >=
                 {"trip", "fault cleared"}, 60)
        events = again.of("plant/line1/2/event")
        self.assertEqual([e["event"] for e in events][-2:], ["trip", "fault cleared"])
        self.assertEqual([e["seq"] for e in events], sorted(e["seq"] for e in events))
        again.wait("plant/line1/2/state", lambda s: s["fault"] is None)
        states = again.of("plant/line1/2/state")
        self.assertIsNone(states[-1]["fault"])
        self.assertEqual(states[-1]["seq"], max(s["seq"] for s in states))

        # A second monitor on the prefix, at another port, is refused.
        second = self.monitor(os.path.join(self.folder, "COM9"), url, "--addresses", "1")
        self.assertEqual(second.wait(60), 3)
        wait_for("the reason", lambda: "another monitor" in "".join(second.notes))
        # the survivor's word is the last on its topic, once it has said it again after the broker came back
        wait_for("the survivor online", lambda: (again.of("plant/line1/monitor") or [{}])[-1].get("status") == "online")

    def test_events_lost_at_qos0_counted(self):
        port = self.simulator("--drives", "2")
        broker = self.broker("allow_anonymous true")
        consumer = self.subscriber(broker)
        monitor = self.monitor(port, "mqtt://127.0.0.1:%d" % broker.port, "--addresses", "2")
        consumer.wait("plant/line1/2/state")
        consumer.close()
        # The trip goes into a link that is dead without a word.
        broker.proc.send_signal(signal.SIGSTOP)
        self.polls_after("fault 2 9")
        broker.stop()
        wait_for("the loss told", lambda: any("1 events sent" in note for note in monitor.notes))
        broker.start()
        again = self.subscriber(broker)
        self.assertEqual(again.wait("plant/line1/monitor", lambda m: m["events_lost"] > 0)["events_lost"], 1)

    def test_command_topics_bounded(self):
        port = self.simulator("--drives", "2")
        broker = self.broker("allow_anonymous true", "log_type all")
        url = "mqtt://127.0.0.1:%d" % broker.port
        # Without commands the monitor subscribes to nothing there.
        states = self.subscriber(broker, "plant/+/2/state")
        quiet = self.monitor(port, url, "--addresses", "2", "--topic", "plant/quiet")
        states.wait("plant/quiet/2/state")
        with open(broker.log) as log:
            self.assertNotIn("plant/quiet/+/command", log.read())
        quiet.terminate()
        quiet.wait(30)

        monitor = self.monitor(port, url, "--addresses", "2", "--accept-commands", "--command-addresses", "2",
                               "--state-every", "0")
        results = self.subscriber(broker, "plant/line1/2/command/result")
        states.wait("plant/line1/2/state")

        def rss():
            with open("/proc/%d/status" % monitor.pid) as status:
                return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:")) // 1024
        before = rss()
        attacker = mqtt.Client()
        attacker.connect("127.0.0.1", broker.port)
        attacker.loop_start()
        self.addCleanup(attacker.loop_stop)
        topic = "plant/line1/2/command"
        for _ in range(10):
            attacker.publish(topic, b"x" * (5 * 1024 * 1024), qos=1).wait_for_publish()
        for i in range(3000):
            attacker.publish(topic, b'{"command":"\x1b]0;%d' % i)
        attacker.publish(topic, b"{}", qos=1).wait_for_publish()
        # Polling went on through it all, and the monitor still takes a command.
        polled = len(states.of("plant/line1/2/state"))
        wait_for("more states", lambda: len(states.of("plant/line1/2/state")) > polled + 20)
        ids = iter(range(100))

        def done():
            results.command(topic, {"command": "stop", "id": "after %d" % next(ids)})
            time.sleep(0.5)
            return any(r["result"] == "done" for r in results.of(topic + "/result"))
        wait_for("a command taken after the flood", done)
        self.assertLess(rss() - before, 20, "MB more after the flood")
        self.assertLess(len(monitor.notes), 60)
        self.assertTrue(any("dropped unread" in note for note in monitor.notes))
        self.assertNotIn("\x1b", "".join(monitor.notes))

    def test_retained_stale_and_replayed_commands_never_run(self):
        port = self.simulator("--drives", "2")
        store = os.path.join(self.folder, "store") + "/"
        os.mkdir(store)
        broker = self.broker("allow_anonymous true", "persistence true", "persistence_location " + store)
        consumer = self.subscriber(broker)
        url = "mqtt://127.0.0.1:%d" % broker.port
        topic = "plant/line1/2/command"
        # A dashboard with "retain" ticked: fresh when sent, and kept by the broker.
        consumer.command(topic, {"command": "fwd"}, retain=True)
        args = ("--addresses", "2", "--accept-commands", "--command-addresses", "2", "--qos", "1")

        def refused_retained(proc, since=0):
            # refused on a connection made after the notes `since`: a busy
            # machine may see a connection dropped and made again as well
            def refused():
                notes = proc.notes[since:]
                made = [i for i, note in enumerate(notes) if "connected to the broker" in note]
                return bool(made) and any("refused: retained" in note for note in notes[made[0]:])
            wait_for("the retained command refused", refused, 60)
        monitor = self.monitor(port, url, *args)
        refused_retained(monitor)
        # Started again, as systemd does, and the broker restarted with its store.
        monitor.terminate()
        self.assertEqual(monitor.wait(30), 0)
        monitor = self.monitor(port, url, *args)
        refused_retained(monitor)
        consumer.close()
        before = len(monitor.notes)
        broker.stop(signal.SIGTERM)
        broker.start()
        refused_retained(monitor, before)

        consumer = self.subscriber(broker, topic + "/result")
        for payload, age, reason in (({"command": "fwd"}, 120, "too old"), ({"command": "fwd"}, -120, "ahead"),
                                     ({"command": "fwd", "id": None}, 0, '"id" is a text'),
                                     ({"command": "fwd", "time": "2026-01-31T12:00:00"}, 0, 'no "time"')):
            consumer.command(topic, payload, age=age)
            self.assertEqual(consumer.wait(topic + "/result", lambda r, reason=reason: reason in r["reason"])[
                "result"], "refused")
        consumer.publish(topic, {"command": "fwd", "time": utc()})
        consumer.wait(topic + "/result", lambda r: 'no "id"' in r["reason"])
        consumer.command(topic, {"command": "stop", "id": "once"})
        consumer.wait(topic + "/result", lambda r: r["result"] == "done")
        consumer.command(topic, {"command": "stop", "id": "once"})
        consumer.wait(topic + "/result", lambda r: "already taken" in r.get("reason", ""))
        # The stop alone reached the line: never the retained fwd.
        self.assertEqual(len(self.control_writes()), 1)

    def test_drive_named_by_its_canonical_address_only(self):
        port = self.simulator("--drives", "2")
        # The broker's rule keeps everyone from commanding drive 2.
        acl = os.path.join(self.folder, "acl")
        with open(acl, "w") as f:
            f.write("topic readwrite plant/#\ntopic deny plant/line1/2/command\n")
        broker = self.broker("allow_anonymous true", "acl_file " + acl)
        consumer = self.subscriber(broker)
        self.monitor(port, "mqtt://127.0.0.1:%d" % broker.port, "--addresses", "2", "--accept-commands",
                     "--command-addresses", "2")
        consumer.wait("plant/line1/monitor")
        for level in ("02", "0x02", " 2", "$2", "2 ", "２"):
            topic = "plant/line1/%s/command" % level
            consumer.command(topic, {"command": "fwd"})
            self.assertIn("no drive address", consumer.wait(topic + "/result")["reason"])
        self.assertEqual(self.control_writes(), [])

    def test_commands_taken_strictly(self):
        port = self.simulator("--drives", "2")
        broker = self.broker("allow_anonymous true")
        consumer = self.subscriber(broker)
        monitor = self.monitor(port, "mqtt://127.0.0.1:%d" % broker.port, "--addresses", "2",
                               "--accept-commands", "--command-addresses", "2")
        consumer.wait("plant/line1/monitor")
        topic = "plant/line1/2/command"
        stamp = '"id":"d%d","time":"' + utc() + '"'
        for payload, reason in (({"command": "jog-fwd", "release": "true"}, '"release" is true or false'),
                                ({"command": "jog-fwd", "release": 1}, '"release" is true or false'),
                                (b'{"command":"stop","command":"fwd",%s}' % (stamp % 1).encode(), "given twice"),
                                ({"command": "stop", "frequency": -5}, 'unknown key "frequency"'),
                                ({"command": "stop", "id": {"a": 1}}, '"id" is a text'),
                                ({"command": "x" * 600}, "larger than 512 bytes"),
                                (b"\x1b[2J" + b"z" * 300, "not a JSON object"),
                                ({"command": "\x1b[2J\nforged line"}, "unknown command")):
            if isinstance(payload, bytes):
                consumer.publish(topic, payload)
            else:
                consumer.command(topic, payload)
            result = consumer.wait(topic + "/result", lambda r, reason=reason: reason in r["reason"])
            self.assertEqual(result["result"], "refused")
            self.assertLess(len(result["reason"]), 200)
        self.assertEqual(self.control_writes(), [])
        # What came from the network is printed escaped, one note a line.
        notes = "".join(monitor.notes)
        self.assertNotIn("\x1b", notes)
        self.assertFalse(any(note.startswith("forged") for note in monitor.notes))
        self.assertIn(r"\x1b[2J\nforged", notes)

    def refused(self, port, url, *args):
        proc = self.monitor(port, url, "--addresses", "1", *args)
        self.assertEqual(proc.wait(60), 3)
        time.sleep(0.2)
        return "".join(proc.notes)

    def connects(self, port, url, *args):
        proc = self.monitor(port, url, "--addresses", "1", *args)
        wait_for("a connection to " + url, lambda: any("connected to the broker" in note for note in proc.notes), 60)
        proc.terminate()
        self.assertEqual(proc.wait(30), 0)

    def test_bad_input_refused_and_sighup(self):
        port = self.simulator("--drives", "1")
        broker = self.broker("allow_anonymous true")
        url = "mqtt://127.0.0.1:%d" % broker.port
        f = lambda name: os.path.join(self.folder, name)
        for name, text, mode in (("secret", "word\n", 0o600), ("open", "word\n", 0o644),
                                 ("locked.key", "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIB\n", 0o600),
                                 ("twice.ini", "[line]\nbaud=9600\n[mqtt]\nbaud=19200\n", 0o600),
                                 ("cut.ini", "[mqtt]\ntopic=plant/a;b\n", 0o600)):
            with open(f(name), "w") as out:
                out.write(text)
            os.chmod(f(name), mode)
        for args, said in ((["--topic", "plant/line1\nforged"], "--topic"), (["--topic", "$SYS/x"], "--topic"),
                           (["--topic", "p" * 70000], "at most 1000 bytes"),
                           (["--mqtt-user", "u", "--mqtt-password-file", "/dev/zero"], "not a regular file"),
                           (["--mqtt", "mqtt://u:pw@127.0.0.1:1"], "use --mqtt-user and --mqtt-password-file"),
                           (["--mqtt", "mqtts://localhost:1", "--mqtt-cert", f("secret"), "--mqtt-key",
                             f("locked.key")], "is encrypted"),
                           (["--count", "3"], "--count is not an option of monitor"),
                           (["--config", f("twice.ini")], "twice.ini:4: baud is given again (first on line 2)"),
                           (["--config", f("cut.ini")], 'cut.ini:2: topic: ";" in a value')):
            proc = subprocess.run([CLI, "monitor", "--port", port, "--table", TABLE, *args], capture_output=True,
                                  text=True, timeout=30, stdin=subprocess.DEVNULL)
            self.assertEqual(proc.returncode, 2, args)
            self.assertIn(said, proc.stderr)
            self.assertEqual(len(proc.stderr.splitlines()), 1, proc.stderr)

        # A world-readable password is used, with a warning; SIGHUP ends it as SIGTERM does.
        consumer = self.subscriber(broker)
        monitor = self.monitor(port, url, "--addresses", "1", "--mqtt-user", "u", "--mqtt-password-file",
                               f("open"))
        consumer.wait("plant/line1/monitor", lambda m: m["status"] == "online")
        monitor.send_signal(signal.SIGHUP)
        self.assertEqual(monitor.wait(30), 0)
        self.assertNotIn("reason", consumer.wait("plant/line1/monitor", lambda m: m["status"] == "offline"))
        self.assertTrue(any("can be read by every user" in note for note in monitor.notes))

    def tls_broker(self):
        """A TLS broker for localhost, its CA (ca.crt) and another CA."""
        def openssl(*args):
            subprocess.run(["openssl", *args], check=True, cwd=self.folder, capture_output=True)
        for ca in ("ca", "other-ca"):
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=" + ca,
                    "-keyout", ca + ".key", "-out", ca + ".crt")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", "server.key",
                "-out", "server.csr")
        with open(os.path.join(self.folder, "san.ext"), "w") as ext:
            ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
        openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                "-days", "2", "-extfile", "san.ext", "-out", "server.crt")
        files = {name: os.path.join(self.folder, name) for name in ("ca.crt", "other-ca.crt", "server.crt",
                                                                    "server.key")}
        return self.broker("allow_anonymous true", "certfile " + files["server.crt"],
                           "keyfile " + files["server.key"]), files

    def proxy(self, port):
        proxy = Proxy(port)
        self.addCleanup(proxy.close)
        return proxy

    def test_transient_failures_tried_again(self):
        port = self.simulator("--drives", "1")
        tls, files = self.tls_broker()
        # A proxy in front of the TLS broker, while the broker behind it restarts.
        front = self.proxy(tls.port)
        front.mode = "close"
        monitor = self.monitor(port, "mqtts://localhost:%d" % front.port, "--addresses", "1", "--mqtt-ca",
                               files["ca.crt"])
        wait_for("the cut noted", lambda: any("not reachable" in note for note in monitor.notes), 60)
        front.mode = "forward"
        wait_for("a connection", lambda: any("connected to the broker" in note for note in monitor.notes), 60)
        # A broker that says it cannot serve now (CONNACK 3).
        plain = self.broker("allow_anonymous true")
        busy = self.proxy(plain.port)
        busy.mode = "unavailable"
        other = self.monitor(port, "mqtt://127.0.0.1:%d" % busy.port, "--addresses", "1", "--topic", "plant/two")
        wait_for("the refusal noted", lambda: any("unavailable" in note for note in other.notes), 60)
        busy.mode = "forward"
        wait_for("a connection", lambda: any("connected to the broker" in note for note in other.notes), 60)
        self.assertEqual((monitor.poll(), other.poll()), (None, None))
        # Plain MQTT to the TLS port: said so, and tried again.
        plain_to_tls = self.monitor(port, "mqtt://127.0.0.1:%d" % tls.port, "--addresses", "1", "--topic", "p3")
        wait_for("the hint", lambda: any("TLS port (mqtts://)" in note for note in plain_to_tls.notes), 60)
        self.assertIsNone(plain_to_tls.poll())

    def test_wrong_password_and_certificate_not_matching(self):
        port = self.simulator("--drives", "1")
        passwords = os.path.join(self.folder, "passwords")
        subprocess.run(["mosquitto_passwd", "-c", "-b", passwords, "line1", "right"], check=True)
        broker = self.broker("allow_anonymous false", "password_file " + passwords)
        for word in ("right", "wrong"):
            with open(os.path.join(self.folder, word), "w") as f:
                f.write(word + "\n")
        url = "mqtt://127.0.0.1:%d" % broker.port
        err = self.refused(port, url, "--mqtt-user", "line1", "--mqtt-password-file",
                           os.path.join(self.folder, "wrong"))
        self.assertIn("refused the connection", err)
        self.assertIn("not authorised", err)
        self.assertIn("--mqtt-password-file " + os.path.join(self.folder, "wrong"), err)
        self.connects(port, url, "--mqtt-user", "line1", "--mqtt-password-file", os.path.join(self.folder, "right"))

        # A TLS broker whose certificate another CA signed than the one given.
        tls, files = self.tls_broker()
        url = "mqtts://localhost:%d" % tls.port
        err = self.refused(port, url, "--mqtt-ca", files["other-ca.crt"])
        self.assertIn("TLS connection to the broker", err)
        self.assertIn("certificate verify failed", err)
        self.assertIn("--mqtt-ca " + files["other-ca.crt"], err)
        # Without --mqtt-ca the machine's CAs, which do not know the test's.
        self.assertIn("not trusted (certificate verify failed) by this machine's CAs", self.refused(port, url))
        # With its own CA the same broker is trusted.
        self.connects(port, url, "--mqtt-ca", files["ca.crt"])
        # A broker that wants a client certificate, given none.
        strict = self.broker("allow_anonymous true", "certfile " + files["server.crt"],
                             "keyfile " + files["server.key"], "cafile " + files["ca.crt"],
                             "require_certificate true")
        err = self.refused(port, "mqtts://localhost:%d" % strict.port, "--mqtt-ca", files["ca.crt"])
        self.assertIn("give --mqtt-cert and --mqtt-key", err)


if __name__ == "__main__":
    unittest.main()
