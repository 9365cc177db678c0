// The desktop toolkit module: the file, folder, colour, print and
// page-setup dialogs of GTK 3, the desktop theme's drawing of widgets through GTK's style contexts and
// the theme's menu colours.
// It is built as a shared module of its own and loaded by the engine on
// first use, so that the toolkit's long chain of libraries is never part
// of an engine start. Its whole interface is the table of gtk_interface.h.
#include "platform/gtk/gtk_interface.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool s_opened = false;
KXGtkPump s_pump = nullptr;
void *s_pump_user = nullptr;

// ---- connecting ----------------------------------------------------------------------

int KXGtkOpen(const char *display)
{
    if (s_opened)
        return 1;
    gdk_set_allowed_backends("x11");
    // The display goes to the toolkit as its own command-line option, so
    // that the process environment stays as it is.
    std::string program = "kxengine", option = "--display", name = display != nullptr ? display : "";
    char *arguments[] = {&program[0], &option[0], &name[0], nullptr};
    int count = name.empty() ? 1 : 3;
    char **vector = arguments;
    if (!gtk_init_check(&count, &vector))
        return 0;
    s_opened = true;
    return 1;
}

void KXGtkSetPump(KXGtkPump pump, void *user)
{
    s_pump = pump;
    s_pump_user = user;
}

// Lets the caller's windows repaint while a dialog is up.
gboolean KXGtkPumpTick(gpointer)
{
    if (s_pump != nullptr)
        s_pump(s_pump_user);
    return G_SOURCE_CONTINUE;
}

// Runs the dialog modally; the dialog's response.
int KXGtkRunModal(GtkWidget *dialog)
{
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    guint tick = g_timeout_add(40, KXGtkPumpTick, nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    g_source_remove(tick);
    return response;
}

// Destroys the dialog and lets the server see it go.
void KXGtkDismiss(GtkWidget *dialog)
{
    gtk_widget_destroy(dialog);
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
    gdk_display_flush(gdk_display_get_default());
}

char *KXGtkCopy(const std::string &text)
{
    char *copy = static_cast<char *>(g_malloc(text.size() + 1));
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// ---- the file and folder dialogs ------------------------------------------------------------

// A pattern list "*.txt;*.text" as a filter. "*.*", which means every
// file to the engine's callers, becomes "*" (a glob "*.*" would leave
// out names without a dot).
GtkFileFilter *KXGtkFilterMake(const char *description, const char *patterns)
{
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, description);
    std::string list = patterns != nullptr ? patterns : "";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string pattern = list.substr(start, end - start);
        if (pattern == "*.*")
            pattern = "*";
        if (!pattern.empty())
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        start = end + 1;
    }
    return filter;
}

int KXGtkFileDialog(const KXGtkFileRequest *request, char **paths, int *filter_index)
{
    *paths = nullptr;
    *filter_index = -1;
    if (!s_opened || request == nullptr)
        return KXGTK_FAILED;
    bool save = (request->flags & KXGTK_FILE_SAVE) != 0, folder = (request->flags & KXGTK_FILE_FOLDER) != 0;
    GtkFileChooserAction action = folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                  : save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget *dialog = gtk_file_chooser_dialog_new(request->title != nullptr ? request->title : "", nullptr,
                                                    action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                    save ? "_Save" : folder ? "_Select" : "_Open",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    if (dialog == nullptr)
        return KXGTK_FAILED;
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, (request->flags & KXGTK_FILE_MULTIPLE) != 0 && !save);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
    if (request->folder != nullptr && request->folder[0] != '\0')
        gtk_file_chooser_set_current_folder(chooser, request->folder);
    if (save && request->name != nullptr && request->name[0] != '\0')
        gtk_file_chooser_set_current_name(chooser, request->name);
    std::vector<GtkFileFilter *> filters;
    if (!folder) {
        for (int i = 0; i < request->filter_count; i++) {
            GtkFileFilter *filter = KXGtkFilterMake(request->filters[2 * i], request->filters[2 * i + 1]);
            filters.push_back(filter);
            gtk_file_chooser_add_filter(chooser, filter);
        }
        if (!filters.empty())
            gtk_file_chooser_set_filter(chooser, filters[0]);
    }
    int response = KXGtkRunModal(dialog);
    int answer = KXGTK_CANCELLED;
    if (response == GTK_RESPONSE_ACCEPT) {
        std::string lines;
        GSList *names = gtk_file_chooser_get_filenames(chooser);
        for (GSList *item = names; item != nullptr; item = item->next) {
            if (!lines.empty())
                lines += '\n';
            lines += static_cast<const char *>(item->data);
        }
        g_slist_free_full(names, g_free);
        GtkFileFilter *chosen = gtk_file_chooser_get_filter(chooser);
        for (size_t i = 0; i < filters.size(); i++)
            if (filters[i] == chosen)
                *filter_index = int(i);
        if (!lines.empty()) {
            *paths = KXGtkCopy(lines);
            answer = KXGTK_CHOSEN;
        }
    }
    KXGtkDismiss(dialog);
    return answer;
}

// ---- the colour dialog -------------------------------------------------------------------------

int KXGtkColorDialog(const char *title, const unsigned char rgb_in[3], const unsigned int *custom,
                     int custom_count, unsigned char rgb_out[3])
{
    if (!s_opened)
        return KXGTK_FAILED;
    // Without a title of the caller's the dialog is called what it is.
    GtkWidget *dialog = gtk_color_chooser_dialog_new(title != nullptr && title[0] != '\0' ? title : "Color", nullptr);
    if (dialog == nullptr)
        return KXGTK_FAILED;
    GtkColorChooser *chooser = GTK_COLOR_CHOOSER(dialog);
    gtk_color_chooser_set_use_alpha(chooser, FALSE);
    std::vector<GdkRGBA> palette;
    for (int i = 0; i < custom_count; i++)
        if (custom[i] != 0)
            palette.push_back(GdkRGBA{((custom[i] >> 16) & 0xFF) / 255.0, ((custom[i] >> 8) & 0xFF) / 255.0,
                                      (custom[i] & 0xFF) / 255.0, 1.0});
    if (!palette.empty())
        gtk_color_chooser_add_palette(chooser, GTK_ORIENTATION_HORIZONTAL, 8, int(palette.size()),
                                      palette.data());
    GdkRGBA initial{rgb_in[0] / 255.0, rgb_in[1] / 255.0, rgb_in[2] / 255.0, 1.0};
    gtk_color_chooser_set_rgba(chooser, &initial);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    int response = KXGtkRunModal(dialog);
    int answer = KXGTK_CANCELLED;
    if (response == GTK_RESPONSE_OK) {
        GdkRGBA chosen;
        gtk_color_chooser_get_rgba(chooser, &chosen);
        const double channels[3] = {chosen.red, chosen.green, chosen.blue};
        for (int i = 0; i < 3; i++) {
            double c = channels[i] < 0 ? 0 : channels[i] > 1 ? 1 : channels[i];
            rgb_out[i] = static_cast<unsigned char>(c * 255.0 + 0.5);
        }
        answer = KXGTK_CHOSEN;
    }
    KXGtkDismiss(dialog);
    return answer;
}

// ---- the print and page-setup dialogs ------------------------------------------------------

// The engine's orientations and GTK's, in the engine's order.
const GtkPageOrientation kKXGtkOrientations[] = {GTK_PAGE_ORIENTATION_PORTRAIT,
                                                 GTK_PAGE_ORIENTATION_REVERSE_PORTRAIT,
                                                 GTK_PAGE_ORIENTATION_LANDSCAPE,
                                                 GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE};

// Two-sided printing: GTK's horizontal duplex turns the sheet about its
// long edge (the queue's "DuplexNoTumble"), its vertical one about the
// short edge.
GtkPrintDuplex KXGtkDuplexOf(int duplex)
{
    return duplex == KXGTK_LONG_EDGE    ? GTK_PRINT_DUPLEX_HORIZONTAL
           : duplex == KXGTK_SHORT_EDGE ? GTK_PRINT_DUPLEX_VERTICAL
                                        : GTK_PRINT_DUPLEX_SIMPLEX;
}

int KXGtkDuplexFrom(GtkPrintDuplex duplex)
{
    return duplex == GTK_PRINT_DUPLEX_HORIZONTAL ? KXGTK_LONG_EDGE
           : duplex == GTK_PRINT_DUPLEX_VERTICAL ? KXGTK_SHORT_EDGE
                                                 : KXGTK_ONE_SIDED;
}

// A paper of the size (upright, in points): one of the named papers when
// one is that size to a point, else a custom one.
GtkPaperSize *KXGtkPaperFor(double width, double height)
{
    GList *papers = gtk_paper_size_get_paper_sizes(FALSE);
    GtkPaperSize *found = nullptr;
    for (GList *item = papers; item != nullptr; item = item->next) {
        GtkPaperSize *paper = static_cast<GtkPaperSize *>(item->data);
        if (found == nullptr && std::fabs(gtk_paper_size_get_width(paper, GTK_UNIT_POINTS) - width) < 1.0 &&
            std::fabs(gtk_paper_size_get_height(paper, GTK_UNIT_POINTS) - height) < 1.0)
            found = gtk_paper_size_copy(paper);
    }
    g_list_free_full(papers, reinterpret_cast<GDestroyNotify>(gtk_paper_size_free));
    if (found == nullptr)
        found = gtk_paper_size_new_custom("custom", "Custom", width, height, GTK_UNIT_POINTS);
    return found;
}

// The dialog's settings and page from the caller's: the state the dialog
// last answered, when there is one, then every setting the caller holds
// over it.
void KXGtkPrintStart(const KXGtkPrintSettings *in, GtkPrintSettings **settings, GtkPageSetup **page)
{
    *settings = nullptr;
    *page = nullptr;
    if (in->state != nullptr && in->state[0] != '\0') {
        GKeyFile *file = g_key_file_new();
        if (g_key_file_load_from_data(file, in->state, strlen(in->state), G_KEY_FILE_NONE, nullptr)) {
            *settings = gtk_print_settings_new_from_key_file(file, nullptr, nullptr);
            *page = gtk_page_setup_new_from_key_file(file, nullptr, nullptr);
        }
        g_key_file_free(file);
    }
    if (*settings == nullptr)
        *settings = gtk_print_settings_new();
    if (*page == nullptr)
        *page = gtk_page_setup_new();
    GtkPrintSettings *s = *settings;
    if (in->printer != nullptr && in->printer[0] != '\0') {
        gtk_print_settings_set_printer(s, in->printer);
        // The page-setup dialog shows the papers of the printer in use.
        gtk_print_settings_set(s, "format-for-printer", in->printer);
    }
    gtk_print_settings_set_n_copies(s, in->copies > 0 ? in->copies : 1);
    gtk_print_settings_set_collate(s, in->collate != 0);
    gtk_print_settings_set_scale(s, in->scale > 0 ? in->scale : 100.0);
    gtk_print_settings_set_duplex(s, KXGtkDuplexOf(in->duplex));
    std::vector<GtkPageRange> ranges;
    for (int i = 0; i < in->range_count; i++)
        ranges.push_back(GtkPageRange{in->ranges[2 * i] - 1, in->ranges[2 * i + 1] - 1});
    int pages = in->pages;
    if (pages == KXGTK_PAGES_RANGES && ranges.empty())
        pages = KXGTK_PAGES_ALL;
    if (!ranges.empty())
        gtk_print_settings_set_page_ranges(s, ranges.data(), int(ranges.size()));
    gtk_print_settings_set_print_pages(s, pages == KXGTK_PAGES_CURRENT     ? GTK_PRINT_PAGES_CURRENT
                                          : pages == KXGTK_PAGES_SELECTION ? GTK_PRINT_PAGES_SELECTION
                                          : pages == KXGTK_PAGES_RANGES    ? GTK_PRINT_PAGES_RANGES
                                                                           : GTK_PRINT_PAGES_ALL);
    int orientation = in->orientation >= 0 && in->orientation <= 3 ? in->orientation : KXGTK_PORTRAIT;
    gtk_print_settings_set_orientation(s, kKXGtkOrientations[orientation]);
    gtk_page_setup_set_orientation(*page, kKXGtkOrientations[orientation]);
    if (in->paper_width > 0 && in->paper_height > 0) {
        GtkPaperSize *paper = KXGtkPaperFor(in->paper_width, in->paper_height);
        gtk_page_setup_set_paper_size(*page, paper);
        gtk_print_settings_set_paper_size(s, paper);
        gtk_paper_size_free(paper);
    }
}

// The choices of the dialog that the print queue carries out but that the
// dialog leaves in its generic settings, as the job options the toolkit's
// own print jobs give the queue for them.
void KXGtkPrintJobOptions(GtkPrintSettings *settings)
{
    if (gtk_print_settings_get_reverse(settings))
        gtk_print_settings_set(settings, "cups-OutputOrder", "Reverse");
    GtkPageSet set = gtk_print_settings_get_page_set(settings);
    if (set != GTK_PAGE_SET_ALL)
        gtk_print_settings_set(settings, "cups-page-set", set == GTK_PAGE_SET_EVEN ? "even" : "odd");
    static const char *const layouts[] = {"lrtb", "lrbt", "rltb", "rlbt", "tblr", "tbrl", "btlr", "btrl"};
    int layout = int(gtk_print_settings_get_number_up_layout(settings));
    if (gtk_print_settings_get_number_up(settings) > 1 && layout >= 0 && layout < 8)
        gtk_print_settings_set(settings, "cups-number-up-layout", layouts[layout]);
}

// The dialog's state as a text: its settings and its page.
char *KXGtkPrintState(GtkPrintSettings *settings, GtkPageSetup *page)
{
    GKeyFile *file = g_key_file_new();
    gtk_print_settings_to_key_file(settings, file, nullptr);
    gtk_page_setup_to_key_file(page, file, nullptr);
    gsize length = 0;
    char *text = g_key_file_to_data(file, &length, nullptr);
    g_key_file_free(file);
    return text;
}

// What the user chose, into the caller's record.
void KXGtkPrintAnswer(GtkPrintSettings *settings, GtkPageSetup *page, KXGtkPrintSettings *out)
{
    memset(out, 0, sizeof *out);
    const char *printer = gtk_print_settings_get_printer(settings);
    if (printer != nullptr && printer[0] != '\0')
        out->printer = KXGtkCopy(printer);
    out->copies = gtk_print_settings_get_n_copies(settings);
    out->collate = gtk_print_settings_get_collate(settings) ? 1 : 0;
    switch (gtk_print_settings_get_print_pages(settings)) {
    case GTK_PRINT_PAGES_CURRENT:
        out->pages = KXGTK_PAGES_CURRENT;
        break;
    case GTK_PRINT_PAGES_SELECTION:
        out->pages = KXGTK_PAGES_SELECTION;
        break;
    case GTK_PRINT_PAGES_RANGES: {
        int count = 0;
        GtkPageRange *ranges = gtk_print_settings_get_page_ranges(settings, &count);
        out->pages = KXGTK_PAGES_RANGES;
        if (count > 0) {
            out->ranges = static_cast<int *>(g_malloc(sizeof(int) * 2 * size_t(count)));
            for (int i = 0; i < count; i++) {
                out->ranges[2 * i] = ranges[i].start + 1;
                out->ranges[2 * i + 1] = ranges[i].end + 1;
            }
            out->range_count = count;
        }
        g_free(ranges);
        break;
    }
    default:
        out->pages = KXGTK_PAGES_ALL;
        break;
    }
    out->scale = gtk_print_settings_get_scale(settings);
    out->duplex = KXGtkDuplexFrom(gtk_print_settings_get_duplex(settings));
    GtkPaperSize *paper = gtk_page_setup_get_paper_size(page);
    out->paper_width = gtk_paper_size_get_width(paper, GTK_UNIT_POINTS);
    out->paper_height = gtk_paper_size_get_height(paper, GTK_UNIT_POINTS);
    out->orientation = KXGTK_PORTRAIT;
    for (int i = 0; i < 4; i++)
        if (kKXGtkOrientations[i] == gtk_page_setup_get_orientation(page))
            out->orientation = i;
    out->state = KXGtkPrintState(settings, page);
}

int KXGtkPrintDialog(const char *title, const KXGtkPrintSettings *in, KXGtkPrintSettings *out)
{
    memset(out, 0, sizeof *out);
    if (!s_opened || in == nullptr)
        return KXGTK_FAILED;
    GtkPrintSettings *settings;
    GtkPageSetup *page;
    KXGtkPrintStart(in, &settings, &page);
    GtkWidget *dialog = gtk_print_unix_dialog_new(title != nullptr && title[0] != '\0' ? title : "Print", nullptr);
    GtkPrintUnixDialog *print = GTK_PRINT_UNIX_DIALOG(dialog);
    gtk_print_unix_dialog_set_settings(print, settings);
    gtk_print_unix_dialog_set_page_setup(print, page);
    gtk_print_unix_dialog_set_embed_page_setup(print, TRUE);
    // The engine makes copies, collates and scales through the queue and
    // writes PostScript when printing to a file; it lays out pages itself.
    gtk_print_unix_dialog_set_manual_capabilities(
        print, GtkPrintCapabilities(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                    GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_GENERATE_PS));
    gtk_print_unix_dialog_set_current_page(print, 0);
    gtk_print_unix_dialog_set_support_selection(print, TRUE);
    gtk_print_unix_dialog_set_has_selection(print, TRUE);
    g_object_unref(settings);
    g_object_unref(page);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    int response = KXGtkRunModal(dialog);
    int answer = KXGTK_CANCELLED;
    if (response == GTK_RESPONSE_OK) {
        GtkPrintSettings *chosen = gtk_print_unix_dialog_get_settings(print);
        GtkPageSetup *paper = gtk_print_unix_dialog_get_page_setup(print);
        GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(print);
        if (printer != nullptr)
            gtk_print_settings_set_printer(chosen, gtk_printer_get_name(printer));
        KXGtkPrintJobOptions(chosen);
        KXGtkPrintAnswer(chosen, paper, out);
        // A printer of GTK's own that writes a file: the file chosen, not a
        // queue.
        const char *uri = gtk_print_settings_get(chosen, GTK_PRINT_SETTINGS_OUTPUT_URI);
        if (printer != nullptr && gtk_printer_is_virtual(printer) && uri != nullptr) {
            out->file = g_filename_from_uri(uri, nullptr, nullptr);
            g_free(out->printer);
            out->printer = nullptr;
        }
        g_object_unref(chosen);
        answer = out->printer != nullptr || out->file != nullptr ? KXGTK_CHOSEN : KXGTK_FAILED;
    }
    KXGtkDismiss(dialog);
    return answer;
}

int KXGtkPageSetupDialog(const char *title, const KXGtkPrintSettings *in, KXGtkPrintSettings *out)
{
    memset(out, 0, sizeof *out);
    if (!s_opened || in == nullptr)
        return KXGTK_FAILED;
    GtkPrintSettings *settings;
    GtkPageSetup *page;
    KXGtkPrintStart(in, &settings, &page);
    GtkWidget *dialog =
        gtk_page_setup_unix_dialog_new(title != nullptr && title[0] != '\0' ? title : "Page Setup", nullptr);
    GtkPageSetupUnixDialog *setup = GTK_PAGE_SETUP_UNIX_DIALOG(dialog);
    gtk_page_setup_unix_dialog_set_print_settings(setup, settings);
    gtk_page_setup_unix_dialog_set_page_setup(setup, page);
    g_object_unref(page);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    int response = KXGtkRunModal(dialog);
    int answer = KXGTK_CANCELLED;
    if (response == GTK_RESPONSE_OK) {
        // The paper and orientation chosen, and the printer they were
        // chosen for unless that was any printer; the rest stays the
        // caller's.
        GtkPrintSettings *chosen = gtk_page_setup_unix_dialog_get_print_settings(setup);
        KXGtkPrintAnswer(chosen != nullptr ? chosen : settings, gtk_page_setup_unix_dialog_get_page_setup(setup),
                         out);
        const char *format = chosen != nullptr ? gtk_print_settings_get(chosen, "format-for-printer") : nullptr;
        g_free(out->printer);
        out->printer = format != nullptr && format[0] != '\0' ? KXGtkCopy(format)
                       : in->printer != nullptr         ? KXGtkCopy(in->printer)
                                                        : nullptr;
        answer = KXGTK_CHOSEN;
    }
    g_object_unref(settings);
    KXGtkDismiss(dialog);
    return answer;
}

// ---- the theme's widgets ------------------------------------------------------------------------

// The style context of a path of nodes under the parent's (none: a
// path of its own); the path stays the caller's.
GtkStyleContext *KXGtkContextMake(GtkStyleContext *parent, GtkWidgetPath *path)
{
    GtkStyleContext *context = gtk_style_context_new();
    gtk_style_context_set_path(context, path);
    if (parent != nullptr)
        gtk_style_context_set_parent(context, parent);
    return context;
}

// One CSS node under its parent: the toolkit's type, the node's name and
// its style classes (`count` of them; a null one ends them early).
GtkStyleContext *KXGtkNode(GtkStyleContext *parent, GType type, const char *name, const char *const *classes,
                           size_t count)
{
    GtkWidgetPath *path =
        parent != nullptr ? gtk_widget_path_copy(gtk_style_context_get_path(parent)) : gtk_widget_path_new();
    gtk_widget_path_append_type(path, type);
    gtk_widget_path_iter_set_object_name(path, -1, name);
    for (size_t i = 0; i < count && classes[i] != nullptr; i++)
        gtk_widget_path_iter_add_class(path, -1, classes[i]);
    GtkStyleContext *context = KXGtkContextMake(parent, path);
    gtk_widget_path_unref(path);
    return context;
}

GtkStyleContext *KXGtkNode(GtkStyleContext *parent, GType type, const char *name,
                           std::initializer_list<const char *> classes)
{
    return KXGtkNode(parent, type, name, classes.begin(), classes.size());
}

// One of two nodes side by side under their parent (a field and a button
// linked into one combo box): the first or the second, so that the
// theme's rules for first and last children hold.
GtkStyleContext *KXGtkLinkedNode(GtkStyleContext *parent, bool second)
{
    GtkWidgetPath *siblings = gtk_widget_path_new();
    gtk_widget_path_append_type(siblings, GTK_TYPE_ENTRY);
    gtk_widget_path_iter_set_object_name(siblings, 0, "entry");
    gtk_widget_path_iter_add_class(siblings, 0, "combo");
    gtk_widget_path_append_type(siblings, GTK_TYPE_BUTTON);
    gtk_widget_path_iter_set_object_name(siblings, 1, "button");
    gtk_widget_path_iter_add_class(siblings, 1, "combo");
    GtkWidgetPath *path = gtk_widget_path_copy(gtk_style_context_get_path(parent));
    gtk_widget_path_append_with_siblings(path, siblings, second ? 1 : 0);
    gtk_widget_path_unref(siblings);
    GtkStyleContext *context = KXGtkContextMake(parent, path);
    gtk_widget_path_unref(path);
    return context;
}

// A node of a widget kind's path: the toolkit's type (by the function
// that gives it; none for a node that is no widget of its own), the
// node's name and style classes; or the field or the button linked into
// a combo box.
enum KXGtkLink { kKXGtkUnlinked, kKXGtkLinkedField, kKXGtkLinkedButton };
struct KXGtkNodeSpec {
    GType (*type)(void);
    const char *name;
    const char *classes[2];
    KXGtkLink link;
};

// The nodes several paths share: those of scrollbars, sliders and
// progress bars,
constexpr KXGtkNodeSpec kKXGtkContents = {nullptr, "contents", {}, kKXGtkUnlinked};
constexpr KXGtkNodeSpec kKXGtkTrough = {nullptr, "trough", {}, kKXGtkUnlinked};
constexpr KXGtkNodeSpec kKXGtkSlider = {nullptr, "slider", {}, kKXGtkUnlinked};
constexpr KXGtkNodeSpec kKXGtkScrollbarV = {gtk_scrollbar_get_type, "scrollbar", {"vertical"}, kKXGtkUnlinked};
constexpr KXGtkNodeSpec kKXGtkScrollbarH = {gtk_scrollbar_get_type, "scrollbar", {"horizontal"}, kKXGtkUnlinked};
// of tabs,
constexpr KXGtkNodeSpec kKXGtkNotebook = {gtk_notebook_get_type, "notebook", {"frame"}, kKXGtkUnlinked};
// of menus (a menu's window is a background one, as GTK's own: the menu
// and its items take their text colour from it),
constexpr KXGtkNodeSpec kKXGtkPopup = {gtk_window_get_type, "window", {"background", "popup"}, kKXGtkUnlinked};
constexpr KXGtkNodeSpec kKXGtkMenu = {gtk_menu_get_type, "menu", {}, kKXGtkUnlinked};
constexpr KXGtkNodeSpec kKXGtkMenuBar = {gtk_menu_bar_get_type, "menubar", {}, kKXGtkUnlinked};
constexpr KXGtkNodeSpec kKXGtkMenuItem = {gtk_menu_item_get_type, "menuitem", {}, kKXGtkUnlinked};
// of progress bars and sliders,
constexpr KXGtkNodeSpec kKXGtkProgressH = {gtk_progress_bar_get_type, "progressbar", {"horizontal"}, kKXGtkUnlinked};
constexpr KXGtkNodeSpec kKXGtkProgressV = {gtk_progress_bar_get_type, "progressbar", {"vertical"}, kKXGtkUnlinked};
constexpr KXGtkNodeSpec kKXGtkScaleH = {gtk_scale_get_type, "scale", {"horizontal"}, kKXGtkUnlinked};
constexpr KXGtkNodeSpec kKXGtkScaleV = {gtk_scale_get_type, "scale", {"vertical"}, kKXGtkUnlinked};
// and of combo boxes.
constexpr KXGtkNodeSpec kKXGtkCombo = {gtk_combo_box_get_type, "combobox", {}, kKXGtkUnlinked};
constexpr KXGtkNodeSpec kKXGtkComboBox = {gtk_box_get_type, "box", {"linked", "horizontal"}, kKXGtkUnlinked};
constexpr KXGtkNodeSpec kKXGtkComboButton = {gtk_toggle_button_get_type, "button", {"combo"}, kKXGtkUnlinked};

// The most nodes of a path.
const int kKXGtkPathNodes = 5;

// The nodes of each widget kind from its window, the leaf (drawn) last:
// under the one window the widgets share or, for menus and tooltips,
// under a window of their own (the path's first node). The node at
// `parent` (none: -1) takes the state too.
struct KXGtkPathSpec {
    int widget;
    bool own_window;
    int parent;
    KXGtkNodeSpec nodes[kKXGtkPathNodes];
};

const KXGtkPathSpec kKXGtkPaths[] = {
    {KXGTK_WIDGET_BUTTON, false, -1, {{gtk_button_get_type, "button", {"text-button"}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_DEFAULT_BUTTON, false, -1,
     {{gtk_button_get_type, "button", {"text-button", "default"}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_CHECK, false, 0,
     {{gtk_check_button_get_type, "checkbutton", {}, kKXGtkUnlinked},
      {gtk_check_button_get_type, "check", {}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_RADIO, false, 0,
     {{gtk_radio_button_get_type, "radiobutton", {}, kKXGtkUnlinked},
      {gtk_radio_button_get_type, "radio", {}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_ENTRY, false, -1, {{gtk_entry_get_type, "entry", {}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_SCROLL_TROUGH_V, false, 0, {kKXGtkScrollbarV, kKXGtkContents, kKXGtkTrough}},
    {KXGTK_WIDGET_SCROLL_TROUGH_H, false, 0, {kKXGtkScrollbarH, kKXGtkContents, kKXGtkTrough}},
    {KXGTK_WIDGET_SCROLL_SLIDER_V, false, 2, {kKXGtkScrollbarV, kKXGtkContents, kKXGtkTrough, kKXGtkSlider}},
    {KXGTK_WIDGET_SCROLL_SLIDER_H, false, 2, {kKXGtkScrollbarH, kKXGtkContents, kKXGtkTrough, kKXGtkSlider}},
    {KXGTK_WIDGET_SCROLL_ARROW_UP, false, 1,
     {kKXGtkScrollbarV, kKXGtkContents, {nullptr, "button", {"up"}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_SCROLL_ARROW_DOWN, false, 1,
     {kKXGtkScrollbarV, kKXGtkContents, {nullptr, "button", {"down"}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_SCROLL_ARROW_LEFT, false, 1,
     {kKXGtkScrollbarH, kKXGtkContents, {nullptr, "button", {"up"}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_SCROLL_ARROW_RIGHT, false, 1,
     {kKXGtkScrollbarH, kKXGtkContents, {nullptr, "button", {"down"}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_TAB, false, 2,
     {kKXGtkNotebook, {nullptr, "header", {"top"}, kKXGtkUnlinked}, {nullptr, "tabs", {}, kKXGtkUnlinked},
      {nullptr, "tab", {}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_TAB_PANE, false, -1, {kKXGtkNotebook}},
    {KXGTK_WIDGET_MENU, true, -1, {kKXGtkPopup, kKXGtkMenu}},
    {KXGTK_WIDGET_MENU_ITEM, true, -1, {kKXGtkPopup, kKXGtkMenu, kKXGtkMenuItem}},
    {KXGTK_WIDGET_MENU_SEPARATOR, true, -1,
     {kKXGtkPopup, kKXGtkMenu, {gtk_separator_menu_item_get_type, "separator", {"horizontal"}, kKXGtkUnlinked}}},
    // The marks inside an item, which takes the state too.
    {KXGTK_WIDGET_MENU_CHECK, true, 2,
     {kKXGtkPopup, kKXGtkMenu, {gtk_check_menu_item_get_type, "menuitem", {}, kKXGtkUnlinked},
      {nullptr, "check", {"left"}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_MENU_RADIO, true, 2,
     {kKXGtkPopup, kKXGtkMenu, {gtk_radio_menu_item_get_type, "menuitem", {}, kKXGtkUnlinked},
      {nullptr, "radio", {"left"}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_MENU_ARROW, true, 2,
     {kKXGtkPopup, kKXGtkMenu, kKXGtkMenuItem, {nullptr, "arrow", {"right"}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_MENUBAR, false, -1, {kKXGtkMenuBar}},
    {KXGTK_WIDGET_MENUBAR_ITEM, false, -1, {kKXGtkMenuBar, kKXGtkMenuItem}},
    {KXGTK_WIDGET_PROGRESS_TROUGH_H, false, 0, {kKXGtkProgressH, kKXGtkTrough}},
    {KXGTK_WIDGET_PROGRESS_TROUGH_V, false, 0, {kKXGtkProgressV, kKXGtkTrough}},
    {KXGTK_WIDGET_PROGRESS_FILL_H, false, 1,
     {kKXGtkProgressH, kKXGtkTrough, {nullptr, "progress", {"left"}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_PROGRESS_FILL_V, false, 1,
     {kKXGtkProgressV, kKXGtkTrough, {nullptr, "progress", {"bottom"}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_SCALE_TROUGH_H, false, 0, {kKXGtkScaleH, kKXGtkContents, kKXGtkTrough}},
    {KXGTK_WIDGET_SCALE_TROUGH_V, false, 0, {kKXGtkScaleV, kKXGtkContents, kKXGtkTrough}},
    {KXGTK_WIDGET_SCALE_SLIDER_H, false, 2, {kKXGtkScaleH, kKXGtkContents, kKXGtkTrough, kKXGtkSlider}},
    {KXGTK_WIDGET_SCALE_SLIDER_V, false, 2, {kKXGtkScaleV, kKXGtkContents, kKXGtkTrough, kKXGtkSlider}},
    {KXGTK_WIDGET_SCALE_HIGHLIGHT_H, false, 2,
     {kKXGtkScaleH, kKXGtkContents, kKXGtkTrough, {nullptr, "highlight", {"left"}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_SCALE_HIGHLIGHT_V, false, 2,
     {kKXGtkScaleV, kKXGtkContents, kKXGtkTrough, {nullptr, "highlight", {"top"}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_COMBO_BUTTON, false, 0, {kKXGtkCombo, kKXGtkComboBox, kKXGtkComboButton}},
    {KXGTK_WIDGET_COMBO_ARROW, false, 2,
     {kKXGtkCombo, kKXGtkComboBox, kKXGtkComboButton, {gtk_box_get_type, "box", {"horizontal"}, kKXGtkUnlinked},
      {nullptr, "arrow", {}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_COMBO_ENTRY, false, 0,
     {kKXGtkCombo, kKXGtkComboBox, {nullptr, "entry", {}, kKXGtkLinkedField}}},
    {KXGTK_WIDGET_COMBO_ENTRY_BUTTON, false, 0,
     {kKXGtkCombo, kKXGtkComboBox, {nullptr, "button", {}, kKXGtkLinkedButton}}},
    {KXGTK_WIDGET_FRAME, false, 0,
     {{gtk_frame_get_type, "frame", {}, kKXGtkUnlinked}, {nullptr, "border", {}, kKXGtkUnlinked}}},
    {KXGTK_WIDGET_TOOLTIP, true, -1, {{gtk_window_get_type, "tooltip", {"background"}, kKXGtkUnlinked}}},
};

// One node of a path under its parent.
GtkStyleContext *KXGtkNodeMake(GtkStyleContext *parent, const KXGtkNodeSpec &node)
{
    if (node.link != kKXGtkUnlinked)
        return KXGtkLinkedNode(parent, node.link == kKXGtkLinkedButton);
    GType type = node.type != nullptr ? node.type() : G_TYPE_NONE;
    return KXGtkNode(parent, type, node.name, node.classes, 2);
}

// The chain of nodes of each widget kind, made on first use: the leaf is
// drawn, its parent takes the state too.
struct KXGtkChain {
    GtkStyleContext *parent = nullptr;
    GtkStyleContext *leaf = nullptr;
};
KXGtkChain s_chains[KXGTK_WIDGET_LAST + 1];
GtkStyleContext *s_window = nullptr;

KXGtkChain KXGtkChainMake(int widget)
{
    if (s_window == nullptr)
        s_window = KXGtkNode(nullptr, GTK_TYPE_WINDOW, "window", {"background"});
    KXGtkChain chain;
    for (const KXGtkPathSpec &spec : kKXGtkPaths) {
        if (spec.widget != widget)
            continue;
        GtkStyleContext *node = spec.own_window ? nullptr : s_window;
        for (int i = 0; i < kKXGtkPathNodes && spec.nodes[i].name != nullptr; i++) {
            node = KXGtkNodeMake(node, spec.nodes[i]);
            if (i == spec.parent)
                chain.parent = node;
        }
        chain.leaf = node;
        break;
    }
    return chain;
}

// The widget kind's chain, made the first time it is wanted.
const KXGtkChain &KXGtkChainGet(int widget)
{
    KXGtkChain &chain = s_chains[widget];
    if (chain.leaf == nullptr)
        chain = KXGtkChainMake(widget);
    return chain;
}

GtkStateFlags KXGtkStateFlags(unsigned int state)
{
    unsigned int flags = GTK_STATE_FLAG_NORMAL;
    if (state & KXGTK_STATE_DISABLED)
        flags |= GTK_STATE_FLAG_INSENSITIVE;
    if (state & KXGTK_STATE_PRESSED)
        flags |= GTK_STATE_FLAG_ACTIVE;
    if (state & KXGTK_STATE_CHECKED)
        flags |= GTK_STATE_FLAG_CHECKED;
    if (state & KXGTK_STATE_HOT)
        flags |= GTK_STATE_FLAG_PRELIGHT;
    if (state & KXGTK_STATE_FOCUSED)
        flags |= GTK_STATE_FLAG_FOCUSED;
    if (state & KXGTK_STATE_BACKDROP)
        flags |= GTK_STATE_FLAG_BACKDROP;
    return GtkStateFlags(flags);
}

// Where a widget is drawn in the caller's box: inside the node's margin,
// which is room around the drawn box (a negative one only lets the node
// overlap its neighbours, which the caller placed).
struct KXGtkBox {
    double x, y, w, h;
};

KXGtkBox KXGtkDrawBox(int widget, GtkStyleContext *context, GtkStateFlags flags, int width, int height)
{
    GtkBorder margin;
    gtk_style_context_get_margin(context, flags, &margin);
    double left = margin.left > 0 ? margin.left : 0, top = margin.top > 0 ? margin.top : 0;
    double right = margin.right > 0 ? margin.right : 0, bottom = margin.bottom > 0 ? margin.bottom : 0;
    KXGtkBox box{left, top, width - left - right, height - top - bottom};
    // A check or radio mark is as big as the box the caller gives it.
    if (box.w <= 0 || box.h <= 0 || widget == KXGTK_WIDGET_CHECK || widget == KXGTK_WIDGET_RADIO)
        box = KXGtkBox{0, 0, double(width), double(height)};
    return box;
}

// The side of a mark (a check, an option, an arrow) at the theme's size,
// no larger than the box.
double KXGtkMarkSide(GtkStyleContext *context, GtkStateFlags flags, const KXGtkBox &box)
{
    int size = 0;
    gtk_style_context_get(context, flags, "min-width", &size, nullptr);
    double smaller = box.w < box.h ? box.w : box.h;
    return size > 0 && size < smaller ? size : smaller;
}

// Draws the node of the widget kind in the box; the whole of the caller's
// box is width x height.
void KXGtkDrawNode(int widget, GtkStyleContext *context, GtkStateFlags flags, cairo_t *cr, const KXGtkBox &box,
                   int width, int height)
{
    double x = box.x, y = box.y, w = box.w, h = box.h;
    switch (widget) {
    case KXGTK_WIDGET_CHECK:
        gtk_render_background(context, cr, x, y, w, h);
        gtk_render_frame(context, cr, x, y, w, h);
        gtk_render_check(context, cr, x, y, w, h);
        break;
    case KXGTK_WIDGET_MENU_CHECK:
    case KXGTK_WIDGET_MENU_RADIO:
    case KXGTK_WIDGET_MENU_ARROW: {
        // The mark at the theme's size, in the middle of the box.
        double side = KXGtkMarkSide(context, flags, box);
        double mx = x + (w - side) / 2, my = y + (h - side) / 2;
        if (widget == KXGTK_WIDGET_MENU_CHECK)
            gtk_render_check(context, cr, mx, my, side, side);
        else if (widget == KXGTK_WIDGET_MENU_RADIO)
            gtk_render_option(context, cr, mx, my, side, side);
        else
            gtk_render_arrow(context, cr, G_PI / 2, mx, my, side);
        break;
    }
    case KXGTK_WIDGET_RADIO:
        gtk_render_background(context, cr, x, y, w, h);
        gtk_render_frame(context, cr, x, y, w, h);
        gtk_render_option(context, cr, x, y, w, h);
        break;
    case KXGTK_WIDGET_SCROLL_ARROW_UP:
    case KXGTK_WIDGET_SCROLL_ARROW_DOWN:
    case KXGTK_WIDGET_SCROLL_ARROW_LEFT:
    case KXGTK_WIDGET_SCROLL_ARROW_RIGHT: {
        gtk_render_background(context, cr, x, y, w, h);
        gtk_render_frame(context, cr, x, y, w, h);
        static const double angles[] = {0, G_PI, 3 * G_PI / 2, G_PI / 2};
        double side = (w < h ? w : h) / 2;
        gtk_render_arrow(context, cr, angles[widget - KXGTK_WIDGET_SCROLL_ARROW_UP], x + (w - side) / 2,
                         y + (h - side) / 2, side);
        break;
    }
    case KXGTK_WIDGET_MENU_SEPARATOR:
        gtk_render_background(context, cr, x, y, w, h);
        gtk_render_frame(context, cr, x, y + h / 2, w, 1);
        break;
    case KXGTK_WIDGET_MENUBAR:
        // A menu bar lets its window's background show through.
        gtk_render_background(s_window, cr, 0, 0, width, height);
        gtk_render_background(context, cr, x, y, w, h);
        gtk_render_frame(context, cr, x, y, w, h);
        break;
    case KXGTK_WIDGET_COMBO_ARROW: {
        // The arrow at the theme's size, in the middle of the box.
        double side = KXGtkMarkSide(context, flags, box);
        gtk_render_arrow(context, cr, G_PI, x + (w - side) / 2, y + (h - side) / 2, side);
        break;
    }
    default:
        gtk_render_background(context, cr, x, y, w, h);
        gtk_render_frame(context, cr, x, y, w, h);
        break;
    }
}

int KXGtkRenderWidget(int widget, unsigned int state, int width, int height, unsigned char *pixels, int stride)
{
    if (!s_opened || widget < 1 || widget > KXGTK_WIDGET_LAST || width <= 0 || height <= 0 || pixels == nullptr ||
        stride < 4 * width)
        return 0;
    const KXGtkChain &chain = KXGtkChainGet(widget);
    if (chain.leaf == nullptr)
        return 0;
    cairo_surface_t *surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return 0;
    }
    cairo_t *cr = cairo_create(surface);
    GtkStateFlags flags = KXGtkStateFlags(state);
    if (chain.parent != nullptr)
        gtk_style_context_set_state(chain.parent, flags);
    gtk_style_context_set_state(chain.leaf, flags);
    KXGtkDrawNode(widget, chain.leaf, flags, cr, KXGtkDrawBox(widget, chain.leaf, flags, width, height), width,
                  height);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return 1;
}

int KXGtkWidgetSize(int widget, unsigned int state, int *width, int *height)
{
    if (!s_opened || widget < 1 || widget > KXGTK_WIDGET_LAST || width == nullptr || height == nullptr)
        return 0;
    GtkStyleContext *context = KXGtkChainGet(widget).leaf;
    if (context == nullptr)
        return 0;
    GtkStateFlags flags = KXGtkStateFlags(state);
    gtk_style_context_set_state(context, flags);
    int least_width = 0, least_height = 0;
    gtk_style_context_get(context, flags, "min-width", &least_width, "min-height", &least_height, nullptr);
    GtkBorder padding, border;
    gtk_style_context_get_padding(context, flags, &padding);
    gtk_style_context_get_border(context, flags, &border);
    gtk_style_context_set_state(context, GTK_STATE_FLAG_NORMAL);
    *width = (least_width > 0 ? least_width : 0) + padding.left + padding.right + border.left + border.right;
    *height = (least_height > 0 ? least_height : 0) + padding.top + padding.bottom + border.top + border.bottom;
    return 1;
}

int KXGtkWidgetInsets(int widget, unsigned int state, int *left, int *top, int *right, int *bottom)
{
    if (!s_opened || widget < 1 || widget > KXGTK_WIDGET_LAST || left == nullptr || top == nullptr ||
        right == nullptr || bottom == nullptr)
        return 0;
    GtkStyleContext *context = KXGtkChainGet(widget).leaf;
    if (context == nullptr)
        return 0;
    GtkStateFlags flags = KXGtkStateFlags(state);
    gtk_style_context_set_state(context, flags);
    GtkBorder padding, border;
    gtk_style_context_get_padding(context, flags, &padding);
    gtk_style_context_get_border(context, flags, &border);
    gtk_style_context_set_state(context, GTK_STATE_FLAG_NORMAL);
    *left = padding.left + border.left;
    *top = padding.top + border.top;
    *right = padding.right + border.right;
    *bottom = padding.bottom + border.bottom;
    return 1;
}

// ---- the theme's menu colours -------------------------------------------------------------------

// The colour laid over an opaque one, by its own opacity.
GdkRGBA KXGtkOver(const GdkRGBA &top, const GdkRGBA &beneath)
{
    double a = top.alpha < 0 ? 0 : top.alpha > 1 ? 1 : top.alpha;
    return GdkRGBA{top.red * a + beneath.red * (1 - a), top.green * a + beneath.green * (1 - a),
                   top.blue * a + beneath.blue * (1 - a), 1.0};
}

// The node's colour property (a CSS name) in the state; false when the
// theme gives none.
bool KXGtkColorProperty(GtkStyleContext *context, GtkStateFlags state, const char *property, GdkRGBA *out)
{
    gtk_style_context_set_state(context, state);
    GdkRGBA *value = nullptr;
    gtk_style_context_get(context, state, property, &value, nullptr);
    gtk_style_context_set_state(context, GTK_STATE_FLAG_NORMAL);
    if (value == nullptr)
        return false;
    *out = *value;
    gdk_rgba_free(value);
    return true;
}

// The node's background in the state laid over what lies beneath it.
GdkRGBA KXGtkBackgroundOver(GtkStyleContext *context, GtkStateFlags state, const GdkRGBA &beneath)
{
    GdkRGBA background;
    return KXGtkColorProperty(context, state, "background-color", &background) ? KXGtkOver(background, beneath)
                                                                               : beneath;
}

// The colours of a popup menu as drawn on white paper: the menu's
// background over its window's; an item's text and the hovered item's
// background over the menu's; the menu's border (the side that has one)
// over the menu's background, none when it has no border.
int KXGtkMenuColor(int which, unsigned char rgb[3])
{
    if (!s_opened || rgb == nullptr || which < 0 || which >= KXGTK_MENU_COLOR_COUNT)
        return 0;
    GtkStyleContext *menu = KXGtkChainGet(KXGTK_WIDGET_MENU).leaf;
    GtkStyleContext *item = KXGtkChainGet(KXGTK_WIDGET_MENU_ITEM).leaf;
    if (menu == nullptr || item == nullptr)
        return 0;
    const GdkRGBA paper{1.0, 1.0, 1.0, 1.0};
    GtkStyleContext *popup = gtk_style_context_get_parent(menu);
    GdkRGBA window = popup != nullptr ? KXGtkBackgroundOver(popup, GTK_STATE_FLAG_NORMAL, paper) : paper;
    GdkRGBA back = KXGtkBackgroundOver(menu, GTK_STATE_FLAG_NORMAL, window), color = back;
    switch (which) {
    case KXGTK_MENU_TEXT:
        if (!KXGtkColorProperty(item, GTK_STATE_FLAG_NORMAL, "color", &color))
            return 0;
        color = KXGtkOver(color, back);
        break;
    case KXGTK_MENU_HILITE:
        color = KXGtkBackgroundOver(item, GTK_STATE_FLAG_PRELIGHT, back);
        break;
    case KXGTK_MENU_BACK:
        break;
    case KXGTK_MENU_BORDER: {
        GtkBorder width;
        gtk_style_context_get_border(menu, GTK_STATE_FLAG_NORMAL, &width);
        const char *side = width.top > 0      ? "border-top-color"
                           : width.left > 0   ? "border-left-color"
                           : width.bottom > 0 ? "border-bottom-color"
                           : width.right > 0  ? "border-right-color"
                                              : nullptr;
        if (side == nullptr || !KXGtkColorProperty(menu, GTK_STATE_FLAG_NORMAL, side, &color))
            return 0;
        color = KXGtkOver(color, back);
        break;
    }
    default:
        return 0;
    }
    const double channels[3] = {color.red, color.green, color.blue};
    for (int i = 0; i < 3; i++) {
        double c = channels[i] < 0 ? 0 : channels[i] > 1 ? 1 : channels[i];
        rgb[i] = static_cast<unsigned char>(c * 255.0 + 0.5);
    }
    return 1;
}

int KXGtkTextColor(int widget, unsigned int state, unsigned char rgb[3])
{
    if (!s_opened || widget < 1 || widget > KXGTK_WIDGET_LAST || rgb == nullptr)
        return 0;
    GtkStyleContext *context = KXGtkChainGet(widget).leaf;
    if (context == nullptr)
        return 0;
    // A widget's text is a label inside it, which the theme may colour
    // apart from the widget.
    static GtkStyleContext *s_labels[KXGTK_WIDGET_LAST + 1];
    if (s_labels[widget] == nullptr)
        s_labels[widget] = KXGtkNode(context, GTK_TYPE_LABEL, "label", {});
    GtkStateFlags flags = KXGtkStateFlags(state);
    const GdkRGBA paper{1.0, 1.0, 1.0, 1.0};
    GdkRGBA back = KXGtkBackgroundOver(context, flags, paper), color;
    // The widget's state reaches the label inside it, as GTK's own
    // widgets pass their state on to their children.
    gtk_style_context_set_state(context, flags);
    bool found = KXGtkColorProperty(s_labels[widget], flags, "color", &color);
    gtk_style_context_set_state(context, GTK_STATE_FLAG_NORMAL);
    if (!found)
        return 0;
    color = KXGtkOver(color, back);
    const double channels[3] = {color.red, color.green, color.blue};
    for (int i = 0; i < 3; i++) {
        double c = channels[i] < 0 ? 0 : channels[i] > 1 ? 1 : channels[i];
        rgb[i] = static_cast<unsigned char>(c * 255.0 + 0.5);
    }
    return 1;
}

void KXGtkRelease(void *memory)
{
    g_free(memory);
}

const KXGtkInterface s_interface = {
    KXGTK_INTERFACE_VERSION, KXGtkOpen, KXGtkFileDialog, KXGtkColorDialog, KXGtkRenderWidget, KXGtkRelease,
    KXGtkSetPump, KXGtkMenuColor, KXGtkPrintDialog, KXGtkPageSetupDialog, KXGtkWidgetSize, KXGtkWidgetInsets,
    KXGtkTextColor,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KXGtkInterface *kxgtk_interface(void)
{
    return &s_interface;
}
