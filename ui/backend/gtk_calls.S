// GTK's and GDK's functions the window's layer and the web view call (base/lazy_calls.inc): the first
// call of any opens GTK (base/late_library.hpp), which start-up never does; gtk_is_up asks whether it is
// open before it asks GDK. A call added to either needs its name here: the link says "undefined
// reference" until it is.

#include <base/lazy_calls.inc>

    LAZY_BEGIN qvx_gtk
    LAZY_CALL qvx_gtk, gdk_display_get_default
    LAZY_CALL qvx_gtk, gdk_display_get_default_seat
    LAZY_CALL qvx_gtk, gdk_event_free
    LAZY_CALL qvx_gtk, gdk_event_get
    LAZY_CALL qvx_gtk, gdk_event_new
    LAZY_CALL qvx_gtk, gdk_event_peek
    LAZY_CALL qvx_gtk, gdk_event_put
    LAZY_CALL qvx_gtk, gdk_event_set_device
    LAZY_CALL qvx_gtk, gdk_events_pending
    LAZY_CALL qvx_gtk, gdk_keymap_get_entries_for_keyval
    LAZY_CALL qvx_gtk, gdk_keymap_get_for_display
    LAZY_CALL qvx_gtk, gdk_keyval_from_name
    LAZY_CALL qvx_gtk, gdk_keyval_name
    LAZY_CALL qvx_gtk, gdk_keyval_to_unicode
    LAZY_CALL qvx_gtk, gdk_seat_get_keyboard
    LAZY_CALL qvx_gtk, gdk_seat_get_pointer
    LAZY_CALL qvx_gtk, gdk_unicode_to_keyval
    LAZY_CALL qvx_gtk, gdk_window_get_display
    LAZY_CALL qvx_gtk, gdk_window_get_origin
    LAZY_CALL qvx_gtk, gdk_window_get_type
    LAZY_CALL qvx_gtk, gdk_x11_display_get_type
    LAZY_CALL qvx_gtk, gdk_x11_display_get_xdisplay
    LAZY_CALL qvx_gtk, gdk_x11_window_get_xid
    LAZY_CALL qvx_gtk, gtk_container_add
    LAZY_CALL qvx_gtk, gtk_container_get_type
    LAZY_CALL qvx_gtk, gtk_file_chooser_dialog_new
    LAZY_CALL qvx_gtk, gtk_file_chooser_get_filenames
    LAZY_CALL qvx_gtk, gtk_file_chooser_get_type
    LAZY_CALL qvx_gtk, gtk_file_chooser_set_local_only
    LAZY_CALL qvx_gtk, gtk_file_chooser_set_select_multiple
    LAZY_CALL qvx_gtk, gtk_init_check
    LAZY_CALL qvx_gtk, gtk_main_do_event
    LAZY_CALL qvx_gtk, gtk_settings_get_default
    LAZY_CALL qvx_gtk, gtk_widget_destroy
    LAZY_CALL qvx_gtk, gtk_widget_get_allocated_width
    LAZY_CALL qvx_gtk, gtk_widget_get_scale_factor
    LAZY_CALL qvx_gtk, gtk_widget_get_type
    LAZY_CALL qvx_gtk, gtk_widget_get_window
    LAZY_CALL qvx_gtk, gtk_widget_grab_focus
    LAZY_CALL qvx_gtk, gtk_widget_has_focus
    LAZY_CALL qvx_gtk, gtk_widget_hide
    LAZY_CALL qvx_gtk, gtk_widget_realize
    LAZY_CALL qvx_gtk, gtk_widget_show
    LAZY_CALL qvx_gtk, gtk_widget_show_all
    LAZY_CALL qvx_gtk, gtk_window_get_type
    LAZY_CALL qvx_gtk, gtk_window_move
    LAZY_CALL qvx_gtk, gtk_window_new
    LAZY_CALL qvx_gtk, gtk_window_resize
    LAZY_CALL qvx_gtk, gtk_window_set_default_size
    LAZY_CALL qvx_gtk, gtk_window_set_modal
    LAZY_CALL qvx_gtk, gtk_window_set_type_hint
    LAZY_END qvx_gtk, "libgtk-3.so.0"
