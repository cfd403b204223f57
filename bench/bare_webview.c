// The floor for the start-up benchmark: a GTK window of the program's size
// holding one WebKit web view that loads one HTML string, and nothing else.
//     bare_webview [FILE]   loads FILE's text, or a small page without it
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
    "<body style=\"margin:0;font-family:sans-serif\"><aside style=\"width:16rem;padding:1rem\">"
    "<h2>Inbox</h2><ul><li>Drafts</li><li>Sent</li><li>Archive</li></ul></aside></body></html>";

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    gchar* contents = NULL;
    if (argc > 1 && !g_file_get_contents(argv[1], &contents, NULL, NULL)) {
        g_printerr("bare_webview: cannot read %s\n", argv[1]);
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), contents != NULL ? contents : kPage,
                              "file:///");
    gtk_widget_show_all(window);
    gtk_main();
    g_free(contents);
    return 0;
}
