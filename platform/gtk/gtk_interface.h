/* The narrow C interface of the desktop toolkit module (libkxgtk.so).
 * The engine never links the toolkit: it loads the module on first use
 * (dlopen), asks it for this table by the one exported name and checks
 * the version. Everything the module hands out in allocated memory goes
 * back through release. */
#ifndef KX_PLATFORM_GTK_INTERFACE_H
#define KX_PLATFORM_GTK_INTERFACE_H

#ifdef __cplusplus
extern "C" {
#endif

#define KXGTK_INTERFACE_VERSION 3
#define KXGTK_INTERFACE_SYMBOL "kxgtk_interface"

/* File dialog flags, as the engine's callers pass them. */
enum {
    KXGTK_FILE_MULTIPLE = 2, /* several files may be chosen */
    KXGTK_FILE_SAVE = 8,     /* a save dialog */
    KXGTK_FILE_FOLDER = 16   /* choose a folder */
};

/* Answers of the dialogs. */
enum {
    KXGTK_CHOSEN = 1,
    KXGTK_CANCELLED = 0,
    KXGTK_FAILED = -1
};

/* A file dialog: title, the folder it starts in and the file name a save
 * dialog proposes (either may be null), and the filter as pairs of a
 * description and a pattern list ("*.txt;*.text"). */
struct KXGtkFileRequest {
    const char *title;
    const char *folder;
    const char *name;
    const char *const *filters; /* 2 x filter_count texts */
    int filter_count;
    int flags;
};

/* What a widget is drawn as. */
enum {
    KXGTK_WIDGET_BUTTON = 1,
    KXGTK_WIDGET_DEFAULT_BUTTON = 2,
    KXGTK_WIDGET_CHECK = 3,
    KXGTK_WIDGET_RADIO = 4,
    KXGTK_WIDGET_ENTRY = 5,             /* a field frame */
    KXGTK_WIDGET_SCROLL_TROUGH_V = 6,
    KXGTK_WIDGET_SCROLL_TROUGH_H = 7,
    KXGTK_WIDGET_SCROLL_SLIDER_V = 8,
    KXGTK_WIDGET_SCROLL_SLIDER_H = 9,
    KXGTK_WIDGET_SCROLL_ARROW_UP = 10,
    KXGTK_WIDGET_SCROLL_ARROW_DOWN = 11,
    KXGTK_WIDGET_SCROLL_ARROW_LEFT = 12,
    KXGTK_WIDGET_SCROLL_ARROW_RIGHT = 13,
    KXGTK_WIDGET_TAB = 14,
    KXGTK_WIDGET_TAB_PANE = 15,
    KXGTK_WIDGET_MENU = 16,             /* a popup menu's background */
    KXGTK_WIDGET_MENU_ITEM = 17,
    KXGTK_WIDGET_MENUBAR = 18,
    KXGTK_WIDGET_MENUBAR_ITEM = 19,
    KXGTK_WIDGET_MENU_SEPARATOR = 20,
    KXGTK_WIDGET_PROGRESS_TROUGH_H = 21, /* a progress bar's trough */
    KXGTK_WIDGET_PROGRESS_TROUGH_V = 22,
    KXGTK_WIDGET_PROGRESS_FILL_H = 23,   /* the part of it filled */
    KXGTK_WIDGET_PROGRESS_FILL_V = 24,
    KXGTK_WIDGET_SCALE_TROUGH_H = 25,    /* a slider's track */
    KXGTK_WIDGET_SCALE_TROUGH_V = 26,
    KXGTK_WIDGET_SCALE_SLIDER_H = 27,    /* the knob on it */
    KXGTK_WIDGET_SCALE_SLIDER_V = 28,
    KXGTK_WIDGET_COMBO_BUTTON = 29,      /* a combo box that is a button */
    KXGTK_WIDGET_COMBO_ARROW = 30,       /* the arrow in it */
    KXGTK_WIDGET_COMBO_ENTRY = 31,       /* the field of a combo box one types in */
    KXGTK_WIDGET_COMBO_ENTRY_BUTTON = 32, /* the button beside that field */
    KXGTK_WIDGET_FRAME = 33,             /* a group box's frame */
    KXGTK_WIDGET_TOOLTIP = 34,           /* a tooltip's background */
    KXGTK_WIDGET_SCALE_HIGHLIGHT_H = 35, /* a slider's track before its knob */
    KXGTK_WIDGET_SCALE_HIGHLIGHT_V = 36,
    KXGTK_WIDGET_MENU_CHECK = 37,        /* a menu item's check mark */
    KXGTK_WIDGET_MENU_RADIO = 38,        /* a menu item's radio mark */
    KXGTK_WIDGET_MENU_ARROW = 39,        /* a menu item's submenu arrow */
    KXGTK_WIDGET_LAST = 39
};

/* Widget state bits. */
enum {
    KXGTK_STATE_DISABLED = 0x01,
    KXGTK_STATE_PRESSED = 0x02,
    KXGTK_STATE_CHECKED = 0x04,
    KXGTK_STATE_HOT = 0x10,
    KXGTK_STATE_FOCUSED = 0x20,
    KXGTK_STATE_BACKDROP = 0x40 /* in a window that is not the active one */
};

/* The colours of the desktop theme's menus. */
enum {
    KXGTK_MENU_TEXT = 0,   /* an item's text */
    KXGTK_MENU_HILITE = 1, /* the background of the item under the pointer */
    KXGTK_MENU_BACK = 2,   /* the menu's background */
    KXGTK_MENU_BORDER = 3, /* the menu's border */
    KXGTK_MENU_COLOR_COUNT = 4
};

/* Which pages a print dialog prints. */
enum {
    KXGTK_PAGES_ALL = 0,
    KXGTK_PAGES_CURRENT = 1,
    KXGTK_PAGES_RANGES = 2,
    KXGTK_PAGES_SELECTION = 3
};

/* Paper orientations, as the engine numbers them. */
enum {
    KXGTK_PORTRAIT = 0,
    KXGTK_REVERSE_PORTRAIT = 1,
    KXGTK_LANDSCAPE = 2,
    KXGTK_REVERSE_LANDSCAPE = 3
};

/* Two-sided printing, as the engine numbers it. */
enum {
    KXGTK_ONE_SIDED = 0,
    KXGTK_SHORT_EDGE = 1,
    KXGTK_LONG_EDGE = 2
};

/* The settings the print and page-setup dialogs start from and answer.
 * Going in, the caller's texts and ranges; coming out, texts and ranges
 * the module allocated (null when none), each freed through release. */
struct KXGtkPrintSettings {
    char *printer;          /* the print queue; null: the default one */
    char *file;             /* printing to this file instead (out only) */
    int copies;
    int collate;
    int pages;              /* KXGTK_PAGES_* */
    int *ranges;            /* range_count pairs of first and last page, from 1 */
    int range_count;
    double paper_width;     /* the paper upright, in points */
    double paper_height;
    int orientation;        /* KXGTK_PORTRAIT ... */
    double scale;           /* percent */
    int duplex;             /* KXGTK_ONE_SIDED ... */
    char *state;            /* the dialog's own state, as it last answered */
};

/* Called now and then while a dialog is up, so that the caller's own
 * windows can repaint. */
typedef void (*KXGtkPump)(void *user);

struct KXGtkInterface {
    int version;
    /* Connects to the X display named (null or empty: $DISPLAY); 1 when
     * the toolkit runs there, 0 when it cannot. Called once. */
    int (*open)(const char *display);
    /* Runs a file or folder dialog modally. On KXGTK_CHOSEN *paths holds
     * the chosen paths, one per line, and *filter_index the filter in use
     * (from 0; -1 for none). */
    int (*file_dialog)(const struct KXGtkFileRequest *request, char **paths, int *filter_index);
    /* Runs the colour chooser from rgb_in (0..255 each); the custom
     * colours (0xRRGGBB, count of them) are offered as a palette. On
     * KXGTK_CHOSEN rgb_out holds the colour. */
    int (*color_dialog)(const char *title, const unsigned char rgb_in[3], const unsigned int *custom,
                        int custom_count, unsigned char rgb_out[3]);
    /* Draws a widget of the desktop theme into a premultiplied ARGB32
     * buffer (width x height, stride bytes a row) that holds what lies
     * under it; 1 when drawn. */
    int (*render_widget)(int widget, unsigned int state, int width, int height, unsigned char *pixels,
                         int stride);
    /* Frees what the module allocated. */
    void (*release)(void *memory);
    /* The pump called while a dialog runs (null for none). */
    void (*set_pump)(KXGtkPump pump, void *user);
    /* One of the theme's menu colours (KXGTK_MENU_*) as the eye sees it:
     * r, g, b (0..255 each) after what lies beneath it; 1 when the theme
     * gives the menu that colour. */
    int (*menu_color)(int which, unsigned char rgb[3]);
    /* Runs the print dialog over the print queues, starting from in
     * (whose state, when given, brings back what the dialog showed last);
     * on KXGTK_CHOSEN *out holds what the user chose. */
    int (*print_dialog)(const char *title, const struct KXGtkPrintSettings *in, struct KXGtkPrintSettings *out);
    /* Runs the page-setup dialog likewise: paper and orientation. */
    int (*page_setup_dialog)(const char *title, const struct KXGtkPrintSettings *in,
                             struct KXGtkPrintSettings *out);
    /* The size a widget takes in the state when nothing makes it larger,
     * borders and padding included; 1 when the theme gives one. */
    int (*widget_size)(int widget, unsigned int state, int *width, int *height);
    /* The room a widget's borders and padding take on each side; 1 when
     * known. */
    int (*widget_insets)(int widget, unsigned int state, int *left, int *top, int *right, int *bottom);
    /* The colour of a widget's text in the state as the eye sees it (over
     * the widget's background, on white paper); 1 when the theme gives
     * the widget one. */
    int (*text_color)(int widget, unsigned int state, unsigned char rgb[3]);
};

typedef const struct KXGtkInterface *(*KXGtkInterfaceGet)(void);

#ifdef __cplusplus
}
#endif

#endif
