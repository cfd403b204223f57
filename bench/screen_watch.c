// Prints when the X screen changes, for the start-up benchmark: one line per
// top-level window mapped ("map MS") and per batch of drawing ("damage MS"),
// MS being CLOCK_MONOTONIC milliseconds, the clock Python's time.monotonic()
// reads. Damage on the root window covers every window drawn on the screen,
// so it sees the first paint and every later change, whoever draws.
// A damage report whose drawing leaves every pixel as it was (a redraw of
// the same frame) is no change of the screen and is not printed: after each
// report the screen is read back and compared with the last reading.
// With SCREEN_WATCH_DUMP=DIR it also writes the screen after each change to
// DIR/N.ppm, to see what each change drew.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void dump(Display* display, Window root, const char* dir, int n) {
    XWindowAttributes attrs;
    XGetWindowAttributes(display, root, &attrs);
    XImage* image = XGetImage(display, root, 0, 0, (unsigned)attrs.width, (unsigned)attrs.height,
                              AllPlanes, ZPixmap);
    if (image == NULL) return;
    char path[4096];
    snprintf(path, sizeof path, "%s/%03d.ppm", dir, n);
    FILE* out = fopen(path, "wb");
    if (out != NULL) {
        fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                unsigned long pixel = XGetPixel(image, x, y);
                unsigned char rgb[3] = {(unsigned char)(pixel >> 16), (unsigned char)(pixel >> 8),
                                        (unsigned char)pixel};
                fwrite(rgb, 1, 3, out);
            }
        }
        fclose(out);
    }
    XDestroyImage(image);
}

// Reads the whole screen and answers whether it differs from the previous
// reading, which it then replaces. The first reading always differs.
static int screen_changed(Display* display, Window root, char** previous, size_t* previous_size) {
    XWindowAttributes attrs;
    XGetWindowAttributes(display, root, &attrs);
    XImage* image = XGetImage(display, root, 0, 0, (unsigned)attrs.width, (unsigned)attrs.height,
                              AllPlanes, ZPixmap);
    if (image == NULL) return 1;
    const size_t size = (size_t)image->bytes_per_line * (size_t)image->height;
    int changed =
        *previous == NULL || *previous_size != size || memcmp(*previous, image->data, size) != 0;
    if (changed) {
        char* copy = realloc(*previous, size);
        if (copy != NULL) {
            memcpy(copy, image->data, size);
            *previous = copy;
            *previous_size = size;
        }
    }
    XDestroyImage(image);
    return changed;
}

int main(void) {
    const char* dump_dir = getenv("SCREEN_WATCH_DUMP");
    int dumped = 0;
    char* last_screen = NULL;
    size_t last_screen_size = 0;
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
            if (!screen_changed(display, root, &last_screen, &last_screen_size)) continue;
            printf("damage %.3f\n", at);
            if (dump_dir != NULL) dump(display, root, dump_dir, dumped++);
        } else {
            continue;
        }
        fflush(stdout);
    }
}
