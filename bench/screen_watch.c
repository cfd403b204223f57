// Prints when the X screen changes, for the start-up benchmark: one line per
// top-level window mapped ("map MS") and per batch of drawing ("damage MS"),
// MS being CLOCK_MONOTONIC milliseconds, the clock Python's time.monotonic()
// reads. Damage on the root window covers every window drawn on the screen,
// so it sees the first paint and every later change, whoever draws.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(void) {
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "screen_watch: cannot open the display\n");
        return 1;
    }
    int damage_event = 0;
    int damage_error = 0;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
        fprintf(stderr, "screen_watch: the X server has no DAMAGE extension\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    Damage damage = XDamageCreate(display, root, XDamageReportNonEmpty);
    XSync(display, False);
    printf("ready %.3f\n", now_ms());
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        double at = now_ms();
        if (event.type == MapNotify) {
            printf("map %.3f\n", at);
        } else if (event.type == damage_event + XDamageNotify) {
            // Clearing the damage re-arms the report for the next change.
            XDamageSubtract(display, damage, None, None);
            printf("damage %.3f\n", at);
        } else {
            continue;
        }
        fflush(stdout);
    }
}
