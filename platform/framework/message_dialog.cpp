/*
 * Shows a modal message box through GTK 3, or returns false without one when there is no display
 * or the library cannot be used. ShowMessageDialog looks for a display, then LoadGtk fills a table
 * of function pointers once per process, and every GTK call goes through that table. A handler on
 * the dialog's "map" signal records what was shown when an environment variable names a trace
 * file.
 */
#include "platform/framework/message_dialog.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The few GTK 3 and GLib calls the dialog makes, found in the library
// at run time: the programs do not depend on GTK to start.
struct GList {
    // GLib allocates these nodes, so the fields must keep its layout: data, next, prev.
    void* data;
    GList* next;
    GList* prev;
};
using GCallback = void (*)();

// dlsym checks no types, so each member has to match the C signature of the function stored in it.
// Widgets are passed as void*, enumerations as int and type ids as unsigned long.
struct Gtk {
    void (*disable_setlocale)();
    int (*init_check)(int*, char***);
    void* (*message_dialog_new)(void*, int, int, int, const char*, ...);
    void* (*message_dialog_get_message_area)(void*);
    void (*window_set_title)(void*, const char*);
    const char* (*window_get_title)(void*);
    void (*window_set_position)(void*, int);
    int (*dialog_run)(void*);
    void (*widget_destroy)(void*);
    int (*widget_get_visible)(void*);
    GList* (*container_get_children)(void*);
    unsigned long (*label_get_type)();
    const char* (*label_get_text)(void*);
    int (*events_pending)();
    int (*main_iteration)();
    unsigned long (*signal_connect_data)(void*, const char*, GCallback, void*, void*, int);
    int (*type_check_instance_is_a)(void*, unsigned long);
    void (*list_free)(GList*);
    void (*object_get)(void*, const char*, ...);
};

// The function type is deduced from the table member, so the cast follows its declaration. A false
// result ends the && chain in LoadGtk at the first missing symbol.
template <class F>
bool Find(void* library, const char* name, F* out) {
    *out = reinterpret_cast<F>(dlsym(library, name));
    return *out != nullptr;
}

// GTK once initialised on the display, or null.
const Gtk* LoadGtk() {
    static Gtk gtk;
    // A local static is initialised once, so a failure is remembered too: later calls return null
    // without trying to load the library again.
    static const bool ready = [] {
        void* lib = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return false;
        // dlsym on a library's handle also searches the libraries it depends on, which is how the
        // GLib functions are found through GTK's.
        bool found = Find(lib, "gtk_disable_setlocale", &gtk.disable_setlocale) &&
                     Find(lib, "gtk_init_check", &gtk.init_check) &&
                     Find(lib, "gtk_message_dialog_new", &gtk.message_dialog_new) &&
                     Find(lib, "gtk_message_dialog_get_message_area", &gtk.message_dialog_get_message_area) &&
                     Find(lib, "gtk_window_set_title", &gtk.window_set_title) &&
                     Find(lib, "gtk_window_get_title", &gtk.window_get_title) &&
                     Find(lib, "gtk_window_set_position", &gtk.window_set_position) &&
                     Find(lib, "gtk_dialog_run", &gtk.dialog_run) &&
                     Find(lib, "gtk_widget_destroy", &gtk.widget_destroy) &&
                     Find(lib, "gtk_widget_get_visible", &gtk.widget_get_visible) &&
                     Find(lib, "gtk_container_get_children", &gtk.container_get_children) &&
                     Find(lib, "gtk_label_get_type", &gtk.label_get_type) &&
                     Find(lib, "gtk_label_get_text", &gtk.label_get_text) &&
                     Find(lib, "gtk_events_pending", &gtk.events_pending) &&
                     Find(lib, "gtk_main_iteration", &gtk.main_iteration) &&
                     Find(lib, "g_signal_connect_data", &gtk.signal_connect_data) &&
                     Find(lib, "g_type_check_instance_is_a", &gtk.type_check_instance_is_a) &&
                     Find(lib, "g_list_free", &gtk.list_free) &&
                     Find(lib, "g_object_get", &gtk.object_get);
        if (!found) return false;
        // The program's locale stays its own (numbers, code page).
        gtk.disable_setlocale();
        // Disabling setlocale works only before initialisation, hence the order. gtk_init_check
        // reports a display that cannot be opened, where gtk_init would end the program.
        return gtk.init_check(nullptr, nullptr) != 0;
    }();
    return ready ? &gtk : nullptr;
}

// A variable that is set but empty counts as no display. Asking this first keeps GTK from being
// loaded at all in a run without one.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// GtkMessageType for the MB_ICON* bits: none, error, question, warning, information.
int MessageType(unsigned icon) {
    // The mask drops the button bits, so a caller can pass a whole message box style: 0x34 becomes
    // 0x30 and gives 1, a warning.
    switch (icon & 0xF0u) {
        case 0x10: return 3;
        case 0x20: return 2;
        case 0x30: return 1;
        case 0x40: return 0;
        default: return 4;
    }
}

// The "map" handler: writes the title and the shown label's text to the trace file.
void TraceShown(void* dialog, void* data) {
    const Gtk& gtk = *static_cast<const Gtk*>(data);
    const char* path = std::getenv("TARNWICK_DIALOG_TRACE");
    if (path == nullptr || *path == '\0') return;
    // Appending keeps the records of earlier dialogs, including those of other processes that use
    // the same file.
    std::FILE* f = std::fopen(path, "a");
    if (f == nullptr) return;
    const char* title = gtk.window_get_title(dialog);
    std::fprintf(f, "%s\n", title ? title : "");
    GList* children = gtk.container_get_children(gtk.message_dialog_get_message_area(dialog));
    for (GList* c = children; c != nullptr; c = c->next) {
        // The area can hold more than one label, and hidden ones too; the break below stops at the
        // first visible one.
        if (gtk.type_check_instance_is_a(c->data, gtk.label_get_type()) && gtk.widget_get_visible(c->data)) {
            std::fprintf(f, "%s\n", gtk.label_get_text(c->data));
            break;
        }
    }
    // The list nodes belong to the caller, while the widgets they point to still belong to the
    // dialog.
    gtk.list_free(children);
    // The -1 remains if the property is not read, and is then printed as "?".
    int type = -1;
    gtk.object_get(dialog, "message-type", &type, nullptr);
    // The order is that of GtkMessageType, the numbers MessageType returns: 1 is "warning".
    static const char* const kTypeNames[] = {"information", "warning", "question", "error", "none"};
    std::fprintf(f, "icon: %s\n", type >= 0 && type <= 4 ? kTypeNames[type] : "?");
    std::fclose(f);
}

}  // namespace

bool ShowMessageDialog(const std::string& caption, const std::string& text, unsigned icon) {
    if (!HasDisplay()) return false;
    const Gtk* gtk = LoadGtk();
    if (gtk == nullptr) return false;
    const int kModal = 1, kButtonsOk = 1, kCentre = 1;
    // The text goes in as an argument to "%s", so a percent sign in it is shown and not read as a
    // format.
    void* dialog = gtk->message_dialog_new(nullptr, kModal, MessageType(icon), kButtonsOk, "%s", text.c_str());
    if (dialog == nullptr) return false;
    gtk->window_set_title(dialog, caption.c_str());
    gtk->window_set_position(dialog, kCentre);
    // This must come before dialog_run, which shows the dialog and so raises "map". The table
    // passed as data is static and outlives the dialog.
    gtk->signal_connect_data(dialog, "map", reinterpret_cast<GCallback>(&TraceShown),
                             const_cast<Gtk*>(gtk), nullptr, 0);
    // Blocks in a loop of its own until the user responds. The response is not needed, as OK is
    // the only button.
    gtk->dialog_run(dialog);
    // The program has no main loop to finish the closing, so the events still pending are handled
    // here; otherwise the window could stay on screen after the return.
    gtk->widget_destroy(dialog);
    while (gtk->events_pending()) gtk->main_iteration();
    return true;
}
