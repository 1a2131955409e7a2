# SPDX-License-Identifier: MIT
"""The input box's layout as a person sees it, on any display: whether its
entry shows the keyboard focus (the theme's focus ring, Adwaita's blue), and
how far the entry stands from the box's left, right and bottom edges, in a
picture of the box over the black graphics window (or of the box alone)."""
from harness.paths import artefact
from harness.program import Program
from harness.waiting import wait_for
from harness.xvfb import Xvfb

FOCUS_RING = (53, 132, 228)


def focus_ring(frame):
    """(left, top, right, bottom) of the entry's focus ring, inclusive, or None."""
    needle, found, start = bytes(FOCUS_RING), [], 0
    while (at := frame.rgb.find(needle, start)) >= 0:
        start = at + 1
        if at % 3 == 0:
            found.append(((at // 3) % frame.width, (at // 3) // frame.width))
    if len(found) < 100:
        return None
    xs, ys = [x for x, _ in found], [y for _, y in found]
    return min(xs), min(ys), max(xs), max(ys)


def margins(frame, ring):
    """(left, right, bottom): the pixels between the focus ring and the box's
    edge, where the box gives way to black (the window under it) or the picture ends."""
    left, top, right, bottom = ring

    def run(x, y, dx, dy):
        count = 0
        x, y = x + dx, y + dy
        while 0 <= x < frame.width and 0 <= y < frame.height and max(frame.pixel(x, y)) > 40:
            count += 1
            x, y = x + dx, y + dy
        return count
    middle = (top + bottom) // 2
    return run(left, middle, -1, 0), run(right, middle, 1, 0), run((left + right) // 2, bottom, 0, 1)


def focused_box(shoot, name):
    """Polls `shoot` (a picture of the box) until the entry shows its focus
    ring and the picture stays as it was (GTK eases the ring in); keeps the
    picture in the artefacts as input-box-NAME.png and returns it with the
    ring's rectangle."""
    shots = []

    def settled():
        shots[:] = shots[-1:] + [shoot()]
        return len(shots) == 2 and shots[0].rgb == shots[1].rgb and focus_ring(shots[1])
    try:
        found = wait_for(settled, interval=0.1, what="the entry's focus ring, drawn to its end")
    finally:
        if shots:
            shots[-1].save_png(artefact(f"input-box-{name}.png"))
    return shots[-1], found


def x11_layout():
    """The margins of key 1's input box under X11 (Xvfb, no window manager),
    the layout the other displays are compared with."""
    with Xvfb() as display:
        program = Program(display)
        try:
            window = program.window()
            wait_for(lambda: display.focused() == window, what="the window to have the focus")
            display.key("1")
            box = program.dialog(window)
            wait_for(lambda: display.focused() == box, what="the box to have the focus")
            frame, ring = focused_box(lambda: display.shot(box), "x11")
            return margins(frame, ring)
        finally:
            program.close()
