#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/<target>/seeds/.

The play and typing targets read a binary stream (see the comments at the
top of their sources); these seeds are short runs that reach the places a
random start seldom does: a whole game up to name entry, the terminal's
commands, every menu command, drags and the joystick. The store seeds are
stores the program itself writes, whole and damaged. Run it again after
changing an input format: python3 fuzz/make_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, target, "seeds")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


# ---- play: header, then operations (op byte, key byte, operands) --------
GAME_KEYS = ["LEFT", "RIGHT", "UP", "DOWN", "DOWN", "P", "PAUSE", "S", "R", "D", "F", "ESC",
             "APPS", "F12", "SHIFT", "CTRL", "ENTER", "BACK", "DELETE", "0", "1", "3", "5", "9",
             "A", "Z", "SPACE", "TAB", "NUM0", "SEMICOLON", "Q", "F1"]


def key(name):
    return GAME_KEYS.index(name)


def header(fmt, joysticks, start, options=239, seed=1):
    return struct.pack("<BHI", fmt | joysticks << 2 | start << 3, options, seed)


def press(name):
    return bytes([0, key(name)])


def down(name):
    return bytes([4, key(name)])


def up(name):
    return bytes([5, key(name)])


def frames(n):  # 1 to 64
    return bytes([6, 0, n - 1])


def long_frames(k):  # 16 x k frames, k 1 to 16
    return bytes([15, 0, k - 1])


def menu(command):
    return bytes([7, 0, command - 200])


def mouse(x, y, buttons):
    return bytes([8, 0]) + struct.pack("<HHB", x & 0xFFFF, y & 0xFFFF, buttons)


def button(which, x, y, buttons):  # which: 0 left down, 1 left up, 2 right down, 3 right up
    return bytes([9, 0]) + struct.pack("<BHH", which | buttons << 2, x, y)


def joy(x, y):
    return bytes([10, 0]) + struct.pack("<HH", x, y)


def joybutton(is_down):
    return bytes([11, 1 if is_down else 0])


def type_text(text):
    return b"".join(bytes([14, 0, ord(c)]) for c in text)


def play_seeds():
    # A game: blocks dropped across the board, moved, swapped, paused.
    s = header(3, 0, 3)
    for i in range(30):
        s += press(["LEFT", "RIGHT", "UP"][i % 3]) * (i % 5) + press("DOWN") + frames(30)
    s += press("P") + frames(5) + press("LEFT") + frames(40)
    put("play", "game", s)

    # Specials for a score, then blocks forced into one column until the
    # game ends, then a name typed and entered.
    s = header(1, 0, 3, seed=7) + down("0") + down("3")
    for _ in range(3):
        s += press("DOWN") + frames(40)
    s += up("0") + up("3") + down("5")
    for _ in range(12):
        s += press("DOWN") + frames(40)
    s += long_frames(13) + type_text("Speedy Zed") + press("ENTER") + long_frames(4)
    put("play", "game_over", s)

    # The calibration, the title and the history, then the terminal.
    s = header(0, 0, 0, options=0x3FF) + long_frames(16) * 3
    s += press("F12") + type_text("ls") + press("ENTER") + frames(10) + press("F12") + frames(10)
    put("play", "calibration", s)

    # Every menu command, in each of two formats.
    for fmt in (0, 2):
        s = header(fmt, 1, 3, seed=3)
        for command in range(200, 217):
            if command != 201:
                s += menu(command) + frames(9)
        s += menu(201)
        put("play", "menus%d" % fmt, s)

    # Dragging the window far off the desktop and back, the popup menu.
    s = header(3, 0, 1) + button(0, 100, 100, 1)
    for x, y in ((150, 100), (-700, -500), (2000, 1500), (320, 240)):
        s += mouse(x, y, 1) + frames(3)
    s += button(1, 320, 240, 0) + button(2, 10, 10, 2) + button(3, 10, 10, 0) + frames(3)
    put("play", "drag", s)

    # The joystick: held left and right, its button starting a game.
    s = header(2, 1, 1) + joybutton(True) + joybutton(False) + frames(5)
    for x, y in ((0, 32767), (0, 32767), (65535, 32767), (32767, 65535), (32767, 32767)):
        s += joy(x, y) + frames(20)
    put("play", "joystick", s)


# ---- typing: header, then operations ------------------------------------
def t_type(text):
    return b"".join(bytes([14, ord(c)]) for c in text)


T_ENTER, T_BACK, T_F12, T_SHIFT_DOWN, T_SHIFT_UP = b"\x0a", b"\x0b", b"\x0d", b"\x08", b"\x09"


def t_frames(n):
    return bytes([12, n - 1])


def typing_seeds():
    # Terminal: commands, an edit, the history, the blue screen, a long line.
    s = bytes([4 | 3])
    for line in ("ls", "cat player0", "ed options", "255", "!!", "rank max chain", "ed player1",
                 "Name", "5", "", "", "", "", "", "", "date", "b"):
        s += t_type(line) + T_ENTER + t_frames(2)
    s += t_type("x") + t_type("y" * 50) + T_BACK * 3 + T_SHIFT_DOWN + t_type("1") + T_SHIFT_UP
    s += T_F12 + t_frames(3) + T_F12 + t_frames(3)
    put("typing", "terminal", s)

    # Name entry: a table of five, a score for third place, 30 characters
    # typed, some taken back, then Enter.
    s = bytes([1, 5])
    for i in range(5):
        name = ("player%d" % i).encode()
        s += bytes([len(name)]) + name + struct.pack("<H", 1000) + b"\x01\x00" * 6
    s += struct.pack("<I", 996000) + t_type("abcdefghijklmnopqrstuvwxyz0123") + T_BACK * 2
    s += t_frames(4) + bytes([0, 0x2E]) + t_type("New One") + T_ENTER + t_frames(4)
    put("typing", "name_entry", s)


# ---- script: the headless commands --------------------------------------
def script_seeds():
    put("script", "every_command",
        "# every command once\n"
        "frames 10\nwait WAIT_START 500\nwait CALIBRATION\nwait -96 3\n"
        "down LEFT\nup 0x25\nkey F12\nkey NUM7\ntype Hello, World! {}|~\t\n"
        "mouse 10 -20 3\npress left 5 6\nrelease right 65535 -32768\n"
        "popup 202\npopup none\nmenu 0x00CF\njoy 0 65535\njoybutton down\njoybutton up\n"
        "activate 0\nactivate 1\nclose\nfail lock_lost\nfail store_write\n"
        "dump -\nscreenshot shot.png\nrawshot  raw file.bin \n")
    put("script", "crlf", "frames 1\r\n  # comment\r\n\r\nkey Q\r\n")
    put("script", "bad_line", "frames 1\nmouse 1\n")


# ---- store: exports as the program writes them --------------------------
CRC_SEED = 0x6C65726D


def value(name, v):
    return '"%s"=hex:%02x,%02x,%02x,%02x\r\n' % (name, v & 255, v >> 8 & 255, v >> 16 & 255,
                                                v >> 24)


def store(exec_count, options, names):
    s = ("Windows Registry Editor Version 5.00\r\n\r\n"
         "[HKEY_CURRENT_USER\\Software\\Vantoril\\murel]\r\n")
    s += value("exec_count", exec_count) + value("options", options)
    for rr in range(10):
        name = names[rr].encode() if rr < len(names) else b""
        name = name.ljust(32, b"\0")
        words = [struct.unpack_from("<I", name, 4 * k)[0] for k in range(8)]
        stats = [(1000 - 100 * rr) if rr < len(names) else 0] + [rr * 3 + k for k in range(6)]
        if rr >= len(names):
            stats = [0] * 7
        crc = CRC_SEED
        for w in words + stats:
            crc ^= w
        for k, w in enumerate(words):
            s += value("p%02d_ndata%d" % (rr, k), w)
        for k, w in enumerate(stats + [crc]):
            s += value("p%02d_data%d" % (rr, k), w)
    return s


def store_seeds():
    whole = store(4, 239, ["ace", "bee", "cat"])
    put("store", "whole", whole)
    put("store", "first_run", store(0, 239, []))
    put("store", "lf_lines", whole.replace("\r\n", "\n"))
    put("store", "damaged",
        whole.replace('"options"=hex:ef,00,00,00', '"options"=hex:ef,00,00')
        .replace('"p01_data3"', '"p01_data3"\x00') + '"p01_data3"=hex:01,02,03,04\r\n'
        + "[HKEY_CURRENT_USER\\Software\\Other]\r\n" + value("exec_count", 9))


play_seeds()
typing_seeds()
script_seeds()
store_seeds()
