/*
 * Another program to drag files from, for the end-to-end tests: a small
 * window at a given place on the screen whose whole area drags the files
 * named on the command line as a URI list, the way a file manager does.
 * Prints "ready" once the window is on screen and "dropped" (or "failed")
 * when a drag ends; runs until it is stopped.
 *
 *   drag_source X Y FILE...
 */
#include <stdio.h>
#include <stdlib.h>

#include <gtk/gtk.h>

static gchar** uris;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* selection, guint info,
                             guint time, gpointer data) {
    (void)widget, (void)context, (void)info, (void)time, (void)data;
    gtk_selection_data_set_uris(selection, uris);
}

static gboolean on_drag_failed(GtkWidget* widget, GdkDragContext* context, GtkDragResult result, gpointer data) {
    (void)widget, (void)context, (void)data;
    printf("failed %d\n", (int)result);
    fflush(stdout);
    return TRUE;
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer data) {
    (void)widget, (void)data;
    printf("%s\n", gdk_drag_context_get_dest_window(context) ? "dropped" : "ended");
    fflush(stdout);
}

static gboolean on_mapped(GtkWidget* widget, GdkEvent* event, gpointer data) {
    (void)widget, (void)event, (void)data;
    printf("ready\n");
    fflush(stdout);
    return FALSE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 4) {
        fprintf(stderr, "usage: %s X Y FILE...\n", argv[0]);
        return 2;
    }
    int x = atoi(argv[1]), y = atoi(argv[2]);
    uris = g_new0(gchar*, argc - 2);
    for (int i = 3; i < argc; ++i) {
        gchar* absolute = g_canonicalize_filename(argv[i], NULL);
        uris[i - 3] = g_filename_to_uri(absolute, NULL, NULL);
        g_free(absolute);
        if (!uris[i - 3]) {
            fprintf(stderr, "not a file name: %s\n", argv[i]);
            return 2;
        }
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 160, 100);
    gtk_window_move(GTK_WINDOW(window), x, y);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window), area);
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(area);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
    g_signal_connect(area, "drag-failed", G_CALLBACK(on_drag_failed), NULL);
    g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    g_strfreev(uris);
    return 0;
}
