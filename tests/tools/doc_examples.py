#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The examples of the read-me, Leiame.txt and the manual pages, as a user pastes them.

Every indented block is one of:
- a configuration block: it starts the board in the real program (driven from inside, as
  tests/package does), and a SIP one rings port 1 for a call from 127.0.0.1; or, when a line
  holds a placeholder ("...", "/caminho", "exemplo"), the text before it says it is an example to
  edit;
- ktx-preview lines: each runs and speaks its value or refuses it (exit 0 or 1);
- ktx-farend lines: the tool takes each (no usage error), and each whole call that waits for the
  speech is made against the board, with a Fala button pressed, and records it;
- commands that write the user's configuration: run with a home of their own, the board starts;
- the baresip recipe: run with the read-me's change for a computer with no sound card, it calls
  the read-me's SIP block and hears the board;
- or a block that the table RUN_ELSEWHERE names, with where it is checked.
Only port numbers are changed (to ports drawn as the other tests draw theirs), and /tmp/ in the
baresip recipe (to the test's folder).

Usage: doc_examples.py PLAYLIST KTX-FAREND KTX-PREVIEW DRIVER.so KTX-HOLD-PORTS DOC...
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

PLAYLIST, FAREND, PREVIEW, DRIVER, HOLD_PORTS = (os.path.abspath(a) for a in sys.argv[1:6])
DOCS = sys.argv[6:]

PLACEHOLDERS = ("...", "/caminho", "exemplo", "10.0.0.")
TO_EDIT = re.compile(r"examples? to edit|exemplos? para editar", re.IGNORECASE)
# Blocks checked by another test, or that are output rather than input: first line -> where.
RUN_ELSEWHERE = {
    "tools/run-program.sh": "opens the window; tools.window_over_vnc runs its way without a display",
    "DEB_BUILD_OPTIONS=nocheck tools/build-deb.sh": "tools/check-deb.sh builds, installs and checks the package",
    "tools/run-tests.sh": "this suite",
    "playlist": "package.driven_session opens the window",
    "man -L pt_BR": "tools/check-deb.sh finds the Portuguese pages where man looks",
    "Sem tela gráfica:": "tools/window-over-vnc.sh's output; tools.window_over_vnc reads it",
    "mil duzentos e trinta e quatro": "ktx-preview's output for the line before, which is run",
    "'audio_source aufile": "the baresip recipe's change for no sound card, run with the recipe",
}
FAILURES = []
PASSED = [0]


def fail(where, what):
    FAILURES.append(f"{where}: {what}")


def check(ok, where, what):
    if ok:
        PASSED[0] += 1
    else:
        fail(where, what)


class Block:
    def __init__(self, path, line, lines, before):
        self.path, self.line, self.lines, self.before = path, line, lines, before
        self.where = f"{os.path.basename(path)}:{line}"

    def text(self):
        return "\n".join(self.lines) + "\n"


def blocks_of(path):
    """Indented (4 spaces) blocks after a blank line, with the paragraph before each."""
    lines = open(path, encoding="utf-8").read().split("\n")
    found, i = [], 0
    while i < len(lines):
        if lines[i].startswith("    ") and lines[i].strip() and (i == 0 or not lines[i - 1].strip()):
            start, body = i, []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                body.append(lines[i][4:])
                i += 1
            while body and not body[-1].strip():
                body.pop()
            j, before = start - 1, []
            while j >= 0 and not lines[j].strip():
                j -= 1
            while j >= 0 and lines[j].strip():
                before.insert(0, lines[j])
                j -= 1
            found.append(Block(path, start + 1, body, " ".join(before)))
        else:
            i += 1
    return found


def commands_of(block):
    """The block's command lines, joined where a line ends in a backslash; a description after
    two blanks (Leiame.txt's layout) and its indented continuation lines left out."""
    commands, pending = [], ""
    for line in block.lines:
        if not pending and (not line.strip() or line.startswith(" ")):
            continue
        if line.rstrip().endswith("\\"):
            pending += line.rstrip()[:-1] + " "
            continue
        commands.append(re.split(r"\s{2,}", (pending + line).strip())[0] if not pending else (pending + line).strip())
        pending = ""
    return commands


class Ports:
    def __init__(self):
        self.holder = subprocess.Popen([HOLD_PORTS, "32"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.free = [int(self.holder.stdout.readline()) for _ in range(32)]
        self.rtp = self.holder.stdout.readline().strip()
        self.sipp_media = int(self.holder.stdout.readline())

    def take(self):
        if not self.free:
            sys.exit("doc_examples: more ports wanted than the 32 held; hold more")
        return self.free.pop()


PORTS = None


def preload():
    asan = re.search(r"(\S*libasan\S*) => (\S+)", subprocess.run(["ldd", PLAYLIST], capture_output=True,
                                                                   text=True).stdout)
    return f"{asan.group(2)}:{DRIVER}" if asan else DRIVER


def with_ports(config):
    """The block with its SIP port and RTP range on the test's ports; the port given back."""
    port = PORTS.take()
    config = re.sub(r"^(\s*porta\s*=\s*)\d+", lambda m: f"{m.group(1)}{port}", config, flags=re.M)
    config = re.sub(r"^(\s*rtp\s*=\s*)[\d-]+", lambda m: f"{m.group(1)}{PORTS.rtp}", config, flags=re.M)
    return config, port


def wait_until(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def on_board(where, config, steps, action, home=None):
    """Starts the real program with `config` as the user's configuration (or what `home` holds),
    drives it through "Inicia Kantorix", `steps` and "Finaliza Kantorix", and runs `action(env,
    folder)` while it is started. Returns (started, window log)."""
    folder = tempfile.mkdtemp(prefix="ktx-doc-")
    env = dict(os.environ, HOME=home or os.path.join(folder, "home"), XDG_RUNTIME_DIR=os.path.join(folder, "run"),
               XDG_STATE_HOME=os.path.join(folder, "state"), QT_QPA_PLATFORM="offscreen")
    env.pop("XDG_CONFIG_HOME", None)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    os.makedirs(env["HOME"], exist_ok=True)
    if config is not None:
        os.makedirs(os.path.join(env["HOME"], ".config", "kantorix4"), exist_ok=True)
        conf = os.path.join(env["HOME"], ".config", "kantorix4", "kantorix4.conf")
        with open(os.open(conf, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w", encoding="utf-8") as f:
            f.write(config)
    done = os.path.join(folder, "done")
    session = os.path.join(folder, "session")
    with open(session, "w", encoding="utf-8") as f:
        f.write("\n".join(["click btnIniciaKantorix", *steps, f"wait-file {done}", "click btnFinalizaKantorix",
                           "report"]) + "\n")
    trace = os.path.join(env["XDG_STATE_HOME"], "kantorix4", "placa.log")
    with open(os.path.join(folder, "out"), "w") as out:
        program = subprocess.Popen([PLAYLIST], env=dict(env, LD_PRELOAD=preload(), KTX_DRIVER_SESSION=session),
                                   stdout=out, stderr=subprocess.STDOUT, cwd=folder)
        try:
            wait_until(lambda: "Inicia Kantorix:" in read(trace), 30)
            started = "a placa iniciou" in read(trace)
            if started and action:
                action(env, folder)
            open(done, "w").close()
            if not started:
                program.kill()  # its driver waits for what a board that is not started never does
            program.wait(timeout=90)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
            fail(where, "the program did not end")
    log = read(os.path.join(folder, "out"))
    if not started:
        fail(where, "the board did not start:\n" + read(trace) + log)
    shutil.rmtree(folder, ignore_errors=True)
    return started, log


def sipp_call(where, port, expect_ring=True):
    def action(env, folder):
        sipp = subprocess.run(["sipp", "-sn", "uac", "-s", "porta1", "-m", "1", "-i", "127.0.0.1", "-p",
                               str(PORTS.take()), "-mp", str(PORTS.sipp_media), "-timeout", "15s", "-nostdin",
                               f"127.0.0.1:{port}"], cwd=folder, capture_output=True, text=True, env=env, timeout=30)
        trace = read(os.path.join(env["XDG_STATE_HOME"], "kantorix4", "placa.log"))
        check("tocando: chamada de" in trace, where, "sipp's call from 127.0.0.1 did not ring port 1:\n" + trace +
              sipp.stdout[-600:])
    return action


def run_config(block):
    if not block.before or not any(re.match(r"^\s*\[[a-z_]+\]", l) for l in block.lines):
        return False
    live = [l for l in block.lines if not l.strip().startswith((";", "#"))]
    if any(p in l.split(";")[0] for l in live for p in PLACEHOLDERS):
        check(TO_EDIT.search(block.before), block.where, "a block with a placeholder, not said to be an example to edit")
        return True
    config, port = with_ports(block.text())
    sip = re.search(r"^\s*linha\s*=\s*sip", config, re.M) or re.search(r"^\s*\[sip\]", config, re.M)
    if sip and "linha" not in config:
        config = "[placa]\nlinha = sip\n" + config  # a [sip] block goes with the read-me's linha = sip
    # The board refuses a ringing call it is told to with "Desligar", which ends sipp's call.
    steps = ["wait-log Ring\\.\\.\\.\\.", "click btnDesligar"] if sip else []
    started, _ = on_board(block.where, config, steps, sipp_call(block.where, port) if sip else None)
    check(started, block.where, "the board did not start with this block")
    return True


def run_preview(block, command):
    with tempfile.TemporaryDirectory() as folder:
        argv = shlex.split(command)
        result = subprocess.run([PREVIEW, *argv[1:]], cwd=folder, capture_output=True, text=True)
        check(result.returncode in (0, 1), f"{block.where}: {command}", f"exit {result.returncode}: {result.stderr}")
        if "--wav" in argv and result.returncode == 0:
            wav = os.path.join(folder, argv[argv.index("--wav") + 1])
            check(os.path.getsize(wav) > 1000, f"{block.where}: {command}", "no audio written")


def rms_of(path):
    stat = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True).stderr
    found = re.search(r"RMS\s+amplitude:\s+([\d.]+)", stat)
    return float(found.group(1)) if found else 0.0


# How the window's log shows a key.
KEY_NUMBERS = {**{str(d): str(d) for d in range(10)}, "*": "10", "#": "11", "A": "12", "B": "13", "C": "14", "D": "15"}


def key_number(key):
    return KEY_NUMBERS[key.upper()]


def whole_call(block, command):
    """A chamar that waits for the speech: the operator answers, waits for the keys and presses
    "Fala $"; what the tool recorded holds the board's words."""
    argv = shlex.split(command)
    where = f"{block.where}: {command}"
    keys = argv[argv.index("--digitos") + 1] if "--digitos" in argv else ""
    recording = argv[argv.index("--ouvir") + 1]
    steps = ["wait-log Ring\\.\\.\\.\\.", "click btnAtender"]
    if keys:
        steps.append(f"wait-log -> {key_number(keys[-1])}$")
    steps += ["type txtValor 1234,56", "click cmdFalaDinheiro"]

    def action(env, folder):
        if "--falar" in argv:
            voice = os.path.join(folder, argv[argv.index("--falar") + 1])
            subprocess.run(["sox", "-n", "-r", "8000", "-b", "16", "-c", "1", voice, "synth", "0.5", "sine", "440"],
                           check=True)
        tool = subprocess.run([FAREND, *argv[1:]], cwd=folder, env=env, capture_output=True, text=True, timeout=60)
        check(tool.returncode == 0, where, f"exit {tool.returncode}: {tool.stdout}{tool.stderr}")
        spoken = rms_of(os.path.join(folder, recording))
        check(spoken > 0.01, where, f"{recording} holds no speech (RMS {spoken})")

    on_board(where, None, steps, action)
    print(f"{where}: called port 1, pressed Atender and Fala $, and recorded the speech")


def run_farend(block, command):
    argv = shlex.split(command)
    if argv[0].endswith("ktx-farend") and "chamar" in argv and "--esperar-fala" in argv:
        whole_call(block, command)
        return
    # Taken, not necessarily done: with no board behind the socket it fails (1), never with 2.
    result = subprocess.run([FAREND, "--socket", "/nonexistent/linhas.sock", *argv[1:]], capture_output=True, text=True)
    check(result.returncode in (0, 1), f"{block.where}: {command}", f"exit {result.returncode}: {result.stderr}")


def run_user_config_commands(block, commands):
    """Commands that write ~/.config/kantorix4/kantorix4.conf: run in a home of their own, after
    which the board starts with what they wrote."""
    home = tempfile.mkdtemp(prefix="ktx-doc-home-")
    for command in commands:
        done = subprocess.run(["bash", "-c", command], env=dict(os.environ, HOME=home), capture_output=True, text=True)
        check(done.returncode == 0, f"{block.where}: {command}", done.stderr)
    conf = os.path.join(home, ".config", "kantorix4", "kantorix4.conf")
    ports = re.search(r"^\s*portas\s*=\s*(\d+)", read(conf), re.M)
    last = ports.group(1) if ports else "4"

    def action(env, folder):
        state = subprocess.run([FAREND, "estado", last], env=env, capture_output=True, text=True)
        check(state.returncode == 0, block.where, f"port {last} of that configuration: {state.stderr}")

    on_board(block.where, None, [], action, home=home)
    shutil.rmtree(home, ignore_errors=True)


def run_baresip(block, commands, no_sound_card, sip_block):
    """The read-me's baresip call with its change for a computer with no sound card, against the
    read-me's SIP block: the board rings, is answered and speaks, and baresip's dump holds it."""
    if shutil.which("baresip") is None:
        print(f"{block.where}: baresip is not installed: skipped")
        return
    folder = tempfile.mkdtemp(prefix="ktx-doc-baresip-")
    home = os.path.join(folder, "home")
    os.makedirs(home)
    sip_port, listen = PORTS.take(), PORTS.take()
    replaced = " ".join(commands)
    for gone in ("'audio_player alsa,default'", "'audio_source alsa,default'", "'module alsa.so'"):
        check(gone in replaced, block.where, f"the no-sound-card change takes out {gone}, not in the recipe")
    lines = []
    for command in commands:
        for gone in ("'audio_player alsa,default'", "'audio_source alsa,default'", "'module alsa.so'"):
            command = command.replace(gone, "")
        if command.startswith("printf"):
            command = command.replace(" > ", " " + no_sound_card + " > ", 1)
        command = command.replace("/tmp/", folder + "/").replace("snd_path /tmp'", f"snd_path {folder}'")
        command = command.replace("5070", str(listen))
        command = command.replace("127.0.0.1:5060", f"127.0.0.1:{sip_port}")
        lines.append(command)
    *setup, dial = lines
    env = dict(os.environ, HOME=home)
    for command in setup:
        done = subprocess.run(["bash", "-c", command], env=env, capture_output=True, text=True)
        check(done.returncode == 0, f"{block.where}: {command}", done.stderr)
    # The read-me's voice, 30 s of silence, cut to 8 s: baresip hangs up when it ends.
    subprocess.run(["sox", "-n", "-r", "8000", "-b", "16", "-c", "1", os.path.join(folder, "voz.wav"), "trim", "0",
                    "8"], check=True)
    config, _ = with_ports(sip_block.text())
    config = re.sub(r"^(\s*porta\s*=\s*)\d+", lambda m: f"{m.group(1)}{sip_port}", config, flags=re.M)
    steps = ["wait-log Ring\\.\\.\\.\\.", "click btnAtender", "type txtValor 1234,56", "click cmdFalaDinheiro"]

    def action(board_env, _):
        phone = subprocess.Popen(["bash", "-c", dial], env=env, cwd=folder, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        dumps = lambda: [f for f in os.listdir(folder) if f.startswith("dump-") and f.endswith("-dec.wav")]
        ended = wait_until(lambda: "terminada" in read(os.path.join(board_env["XDG_STATE_HOME"], "kantorix4",
                                                                     "placa.log")), 40)
        phone.kill()
        output = phone.communicate()[0]
        trace = read(os.path.join(board_env["XDG_STATE_HOME"], "kantorix4", "placa.log"))
        check(ended and dumps(), block.where, "baresip's call did not go through:\n" + trace + output[-3000:])
        if dumps():
            heard = rms_of(os.path.join(folder, dumps()[0]))
            check(heard > 0.01, block.where, f"baresip heard no speech (RMS {heard})")

    on_board(sip_block.where + " with " + block.where, config, steps, action)
    shutil.rmtree(folder, ignore_errors=True)
    print(f"{block.where}: baresip called the board of {sip_block.where} and heard its speech")


def main():
    global PORTS
    PORTS = Ports()
    everything = [b for doc in DOCS for b in blocks_of(doc)]
    readme_sip = next((b for b in everything if b.path.endswith("README.md") and
                       any(l.startswith("linha = sip") for l in b.lines)), None)
    no_sound_card = next((b for b in everything if b.lines and b.lines[0].startswith("'audio_source aufile")), None)
    for block in everything:
        if run_config(block):
            continue
        commands = commands_of(block)
        first = commands[0] if commands else ""
        program = os.path.basename(first.split(" ")[0]) if first else ""
        elsewhere = next((k for k in RUN_ELSEWHERE if first.startswith(k) or block.lines[0].startswith(k)), None)
        if program == "ktx-preview":
            for command in commands:
                run_preview(block, command)
        elif program == "ktx-farend":
            for command in commands:
                run_farend(block, command)
        elif program in ("mkdir", "printf", "echo") and any(c.startswith("baresip ") for c in commands):
            check(readme_sip and no_sound_card or not block.path.endswith("README.md"), block.where,
                  "no SIP block or no-sound-card change in the read-me")
            if block.path.endswith("README.md"):
                nsc = " ".join(commands_of(no_sound_card))
                run_baresip(block, commands, nsc, readme_sip)
            else:
                print(f"{block.where}: the read-me's baresip recipe, run from there")
        elif program in ("mkdir", "printf") and any("kantorix4.conf" in c for c in commands):
            run_user_config_commands(block, commands)
        elif elsewhere:
            print(f"{block.where}: {RUN_ELSEWHERE[elsewhere]}")
        elif TO_EDIT.search(block.before):
            print(f"{block.where}: an example to edit")
        else:
            fail(block.where, "neither run here, nor named in RUN_ELSEWHERE, nor said to be an example to edit:\n  " +
                 "\n  ".join(block.lines[:3]))
    PORTS.holder.stdin.close()
    PORTS.holder.wait()
    for failure in FAILURES:
        print("FAIL " + failure)
    print(f"{PASSED[0]} passed, {len(FAILURES)} failed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
