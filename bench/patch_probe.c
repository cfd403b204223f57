// Preloaded into the program by the start-up benchmark (LD_PRELOAD): notes
// when each message the program hands its page has been applied, so the
// benchmark knows when the page's DOM holds a given text without the
// program carrying any hook of its own. Writes "applied START END BYTES
// MARKERS" lines (CLOCK_MONOTONIC ms; MARKERS: which of the comma-separated
// texts in PATCH_PROBE_MARKERS the message held) to PATCH_PROBE_LOG.
//
// The page itself can carry the first message: the served HTML page that
// holds a marker is noted when it is handed to WebKit, and counts as applied
// when the page says "ready", which its bridge posts after applying it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

typedef struct {
    double start;
    size_t bytes;
    char markers[64];
    GAsyncReadyCallback callback;
    gpointer data;
} Call;

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

typedef void (*AnyFunction)(void);

// The next definition of a symbol, the library's own. dlsym answers an
// object pointer; copying it keeps C from converting one to a function.
static AnyFunction lookup(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    AnyFunction fn = NULL;
    memcpy(&fn, &found, sizeof fn);
    if (fn == NULL) abort();
    return fn;
}

static void note_markers(Call* call, const char* text) {
    const char* list = getenv("PATCH_PROBE_MARKERS");
    size_t used = 0;
    call->markers[0] = '-';
    call->markers[1] = '\0';
    if (list == NULL || text == NULL) return;
    gchar** names = g_strsplit(list, ",", -1);
    for (int i = 0; names[i] != NULL; ++i) {
        if (*names[i] == '\0' || strstr(text, names[i]) == NULL) continue;
        if (used + 4 >= sizeof call->markers) break;
        used += (size_t)snprintf(call->markers + used, sizeof call->markers - used, "%s%d",
                                 used ? "," : "", i);
    }
    g_strfreev(names);
}

static void done(GObject* source, GAsyncResult* result, gpointer data) {
    Call* call = data;
    double end = now_ms();
    const char* path = getenv("PATCH_PROBE_LOG");
    FILE* log = path != NULL ? fopen(path, "a") : NULL;
    if (log != NULL) {
        fprintf(log, "applied %.3f %.3f %zu %s\n", call->start, end, call->bytes, call->markers);
        fclose(log);
    }
    if (call->callback != NULL) call->callback(source, result, call->data);
    g_free(call);
}

void webkit_web_view_evaluate_javascript(WebKitWebView* view, const char* script, gssize length,
                                         const char* world, const char* source_uri,
                                         GCancellable* cancellable, GAsyncReadyCallback callback,
                                         gpointer data) {
    typedef void (*Real)(WebKitWebView*, const char*, gssize, const char*, const char*,
                         GCancellable*, GAsyncReadyCallback, gpointer);
    static Real real = NULL;
    if (real == NULL) real = (Real)lookup("webkit_web_view_evaluate_javascript");
    Call* call = g_new0(Call, 1);
    call->start = now_ms();
    call->bytes = length < 0 ? strlen(script) : (size_t)length;
    call->callback = callback;
    call->data = data;
    note_markers(call, script);
    real(view, script, length, world, source_uri, cancellable, done, call);
}

void webkit_web_view_call_async_javascript_function(WebKitWebView* view, const char* body,
                                                    gssize length, GVariant* arguments,
                                                    const char* world, const char* source_uri,
                                                    GCancellable* cancellable,
                                                    GAsyncReadyCallback callback, gpointer data) {
    typedef void (*RealFn)(WebKitWebView*, const char*, gssize, GVariant*, const char*, const char*,
                           GCancellable*, GAsyncReadyCallback, gpointer);
    static RealFn real = NULL;
    if (real == NULL) {
        real = (RealFn)lookup("webkit_web_view_call_async_javascript_function");
    }
    Call* call = g_new0(Call, 1);
    call->start = now_ms();
    call->callback = callback;
    call->data = data;
    if (arguments != NULL) g_variant_ref_sink(arguments);
    GString* text = g_string_new(body);
    if (arguments != NULL) {
        GVariantIter iter;
        const char* key = NULL;
        GVariant* value = NULL;
        g_variant_iter_init(&iter, arguments);
        while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
                g_string_append(text, g_variant_get_string(value, NULL));
            }
            g_variant_unref(value);
        }
    }
    call->bytes = text->len;
    note_markers(call, text->str);
    g_string_free(text, TRUE);
    real(view, body, length, arguments, world, source_uri, cancellable, done, call);
    if (arguments != NULL) g_variant_unref(arguments);
}

// The served page: bodies handed to WebKit as memory streams. Only an HTML
// page (it starts with the doctype) that holds a marker is kept.
static Call* served_page = NULL;

GInputStream* g_memory_input_stream_new_from_bytes(GBytes* bytes) {
    typedef GInputStream* (*Real)(GBytes*);
    static Real real = NULL;
    if (real == NULL) real = (Real)lookup("g_memory_input_stream_new_from_bytes");
    gsize size = 0;
    const char* data = g_bytes_get_data(bytes, &size);
    if (served_page == NULL && data != NULL && size > 15 &&
        strncmp(data, "<!DOCTYPE html>", 15) == 0) {
        gchar* text = g_strndup(data, size);
        Call* call = g_new0(Call, 1);
        call->start = now_ms();
        call->bytes = size;
        note_markers(call, text);
        g_free(text);
        if (strcmp(call->markers, "-") != 0) {
            served_page = call;
        } else {
            g_free(call);
        }
    }
    return real(bytes);
}

// The page's messages, as the program reads them.
char* jsc_value_to_string(JSCValue* value) {
    typedef char* (*Real)(JSCValue*);
    static Real real = NULL;
    if (real == NULL) real = (Real)lookup("jsc_value_to_string");
    char* text = real(value);
    if (served_page != NULL && text != NULL && strstr(text, "\"t\":\"ready\"") != NULL) {
        Call* call = served_page;
        served_page = NULL;
        done(NULL, NULL, call);
    }
    return text;
}
