// The text and picture stack's functions every layer calls (base/lazy_calls.inc): GLib and GObject,
// GIO, cairo, Pango, HarfBuzz, gdk-pixbuf, libpng and libjpeg. The first call of any opens them all
// (text_calls.cpp), so the window is mapped before they are loaded: the fonts warmed while it opens
// are their first caller, on another thread. A call added to any of them needs its name here: the
// link says "undefined reference" until it is.

#include <base/lazy_calls.inc>

    LAZY_BEGIN qvx_text
    // GLib
    LAZY_CALL qvx_text, g_clear_error
    LAZY_CALL qvx_text, g_error_free
    LAZY_CALL qvx_text, g_error_matches
    LAZY_CALL qvx_text, g_file_test
    LAZY_CALL qvx_text, g_free
    LAZY_CALL qvx_text, g_get_monotonic_time
    LAZY_CALL qvx_text, g_idle_add_full
    LAZY_CALL qvx_text, g_key_file_free
    LAZY_CALL qvx_text, g_key_file_get_boolean
    LAZY_CALL qvx_text, g_key_file_load_from_file
    LAZY_CALL qvx_text, g_key_file_new
    LAZY_CALL qvx_text, g_list_free
    LAZY_CALL qvx_text, g_list_reverse
    LAZY_CALL qvx_text, g_main_context_invoke
    LAZY_CALL qvx_text, g_main_context_iteration
    LAZY_CALL qvx_text, g_main_context_new
    LAZY_CALL qvx_text, g_main_context_pending
    LAZY_CALL qvx_text, g_main_context_pop_thread_default
    LAZY_CALL qvx_text, g_main_context_push_thread_default
    LAZY_CALL qvx_text, g_main_context_unref
    LAZY_CALL qvx_text, g_main_loop_new
    LAZY_CALL qvx_text, g_main_loop_quit
    LAZY_CALL qvx_text, g_main_loop_run
    LAZY_CALL qvx_text, g_main_loop_unref
    LAZY_CALL qvx_text, g_slist_free
    LAZY_CALL qvx_text, g_source_remove
    LAZY_CALL qvx_text, g_timeout_add
    LAZY_CALL qvx_text, g_timeout_add_full
    LAZY_CALL qvx_text, g_unichar_isalpha
    LAZY_CALL qvx_text, g_unichar_ismark
    LAZY_CALL qvx_text, g_unichar_type
    LAZY_CALL qvx_text, g_utf8_strdown
    LAZY_CALL qvx_text, g_utf8_strup
    LAZY_CALL qvx_text, g_variant_get
    LAZY_CALL qvx_text, g_variant_get_uint32
    LAZY_CALL qvx_text, g_variant_get_variant
    LAZY_CALL qvx_text, g_variant_is_of_type
    LAZY_CALL qvx_text, g_variant_new
    LAZY_CALL qvx_text, g_variant_ref
    LAZY_CALL qvx_text, g_variant_type_checked_
    LAZY_CALL qvx_text, g_variant_unref
    // GObject
    LAZY_CALL qvx_text, g_object_get
    LAZY_CALL qvx_text, g_object_new
    LAZY_CALL qvx_text, g_object_ref
    LAZY_CALL qvx_text, g_object_unref
    LAZY_CALL qvx_text, g_signal_connect_data
    LAZY_CALL qvx_text, g_signal_handlers_disconnect_matched
    LAZY_CALL qvx_text, g_type_check_instance_cast
    LAZY_CALL qvx_text, g_type_check_instance_is_a
    LAZY_CALL qvx_text, g_type_name
    // GIO
    LAZY_CALL qvx_text, g_bus_get_sync
    LAZY_CALL qvx_text, g_dbus_connection_call_sync
    LAZY_CALL qvx_text, g_dbus_connection_signal_subscribe
    LAZY_CALL qvx_text, g_dbus_connection_signal_unsubscribe
    // GModule
    LAZY_CALL qvx_text, g_module_close
    LAZY_CALL qvx_text, g_module_error
    LAZY_CALL qvx_text, g_module_open
    // cairo
    LAZY_CALL qvx_text, cairo_arc
    LAZY_CALL qvx_text, cairo_clip
    LAZY_CALL qvx_text, cairo_clip_extents
    LAZY_CALL qvx_text, cairo_close_path
    LAZY_CALL qvx_text, cairo_create
    LAZY_CALL qvx_text, cairo_destroy
    LAZY_CALL qvx_text, cairo_fill
    LAZY_CALL qvx_text, cairo_fill_preserve
    LAZY_CALL qvx_text, cairo_font_options_create
    LAZY_CALL qvx_text, cairo_font_options_destroy
    LAZY_CALL qvx_text, cairo_font_options_set_antialias
    LAZY_CALL qvx_text, cairo_font_options_set_hint_metrics
    LAZY_CALL qvx_text, cairo_font_options_set_hint_style
    LAZY_CALL qvx_text, cairo_format_stride_for_width
    LAZY_CALL qvx_text, cairo_get_source
    LAZY_CALL qvx_text, cairo_identity_matrix
    LAZY_CALL qvx_text, cairo_image_surface_create
    LAZY_CALL qvx_text, cairo_image_surface_create_for_data
    LAZY_CALL qvx_text, cairo_image_surface_get_data
    LAZY_CALL qvx_text, cairo_image_surface_get_height
    LAZY_CALL qvx_text, cairo_image_surface_get_stride
    LAZY_CALL qvx_text, cairo_image_surface_get_width
    LAZY_CALL qvx_text, cairo_line_to
    LAZY_CALL qvx_text, cairo_mask_surface
    LAZY_CALL qvx_text, cairo_move_to
    LAZY_CALL qvx_text, cairo_new_sub_path
    LAZY_CALL qvx_text, cairo_paint
    LAZY_CALL qvx_text, cairo_paint_with_alpha
    LAZY_CALL qvx_text, cairo_pattern_add_color_stop_rgba
    LAZY_CALL qvx_text, cairo_pattern_create_linear
    LAZY_CALL qvx_text, cairo_pattern_destroy
    LAZY_CALL qvx_text, cairo_pattern_set_extend
    LAZY_CALL qvx_text, cairo_pattern_set_filter
    LAZY_CALL qvx_text, cairo_pop_group_to_source
    LAZY_CALL qvx_text, cairo_push_group
    LAZY_CALL qvx_text, cairo_rectangle
    LAZY_CALL qvx_text, cairo_region_create_rectangle
    LAZY_CALL qvx_text, cairo_region_destroy
    LAZY_CALL qvx_text, cairo_region_get_rectangle
    LAZY_CALL qvx_text, cairo_region_num_rectangles
    LAZY_CALL qvx_text, cairo_region_subtract_rectangle
    LAZY_CALL qvx_text, cairo_restore
    LAZY_CALL qvx_text, cairo_rotate
    LAZY_CALL qvx_text, cairo_save
    LAZY_CALL qvx_text, cairo_scale
    LAZY_CALL qvx_text, cairo_set_dash
    LAZY_CALL qvx_text, cairo_set_fill_rule
    LAZY_CALL qvx_text, cairo_set_line_width
    LAZY_CALL qvx_text, cairo_set_operator
    LAZY_CALL qvx_text, cairo_set_source
    LAZY_CALL qvx_text, cairo_set_source_rgba
    LAZY_CALL qvx_text, cairo_set_source_surface
    LAZY_CALL qvx_text, cairo_status_to_string
    LAZY_CALL qvx_text, cairo_stroke
    LAZY_CALL qvx_text, cairo_surface_destroy
    LAZY_CALL qvx_text, cairo_surface_flush
    LAZY_CALL qvx_text, cairo_surface_get_type
    LAZY_CALL qvx_text, cairo_surface_status
    LAZY_CALL qvx_text, cairo_surface_write_to_png
    LAZY_CALL qvx_text, cairo_translate
    // Pango
    LAZY_CALL qvx_text, pango_attr_background_alpha_new
    LAZY_CALL qvx_text, pango_attr_background_new
    LAZY_CALL qvx_text, pango_attr_font_desc_new
    LAZY_CALL qvx_text, pango_attr_foreground_alpha_new
    LAZY_CALL qvx_text, pango_attr_foreground_new
    LAZY_CALL qvx_text, pango_attr_insert_hyphens_new
    LAZY_CALL qvx_text, pango_attr_list_insert
    LAZY_CALL qvx_text, pango_attr_list_new
    LAZY_CALL qvx_text, pango_attr_list_unref
    LAZY_CALL qvx_text, pango_attr_strikethrough_color_new
    LAZY_CALL qvx_text, pango_attr_strikethrough_new
    LAZY_CALL qvx_text, pango_attr_underline_color_new
    LAZY_CALL qvx_text, pango_attr_underline_new
    LAZY_CALL qvx_text, pango_font_description_free
    LAZY_CALL qvx_text, pango_font_description_new
    LAZY_CALL qvx_text, pango_font_description_set_absolute_size
    LAZY_CALL qvx_text, pango_font_description_set_family
    LAZY_CALL qvx_text, pango_font_description_set_style
    LAZY_CALL qvx_text, pango_font_description_set_weight
    LAZY_CALL qvx_text, pango_font_get_hb_font
    LAZY_CALL qvx_text, pango_font_map_create_context
    LAZY_CALL qvx_text, pango_font_map_load_fontset
    LAZY_CALL qvx_text, pango_glyph_string_get_width
    LAZY_CALL qvx_text, pango_language_get_default
    LAZY_CALL qvx_text, pango_layout_get_context
    LAZY_CALL qvx_text, pango_layout_get_line_readonly
    LAZY_CALL qvx_text, pango_layout_get_lines_readonly
    LAZY_CALL qvx_text, pango_layout_get_log_attrs_readonly
    LAZY_CALL qvx_text, pango_layout_get_text
    LAZY_CALL qvx_text, pango_layout_line_get_extents
    LAZY_CALL qvx_text, pango_layout_new
    LAZY_CALL qvx_text, pango_layout_set_attributes
    LAZY_CALL qvx_text, pango_layout_set_text
    LAZY_CALL qvx_text, pango_layout_set_width
    LAZY_CALL qvx_text, pango_layout_set_wrap
    // PangoCairo
    LAZY_CALL qvx_text, pango_cairo_context_set_font_options
    LAZY_CALL qvx_text, pango_cairo_font_map_get_default
    LAZY_CALL qvx_text, pango_cairo_font_map_new
    LAZY_CALL qvx_text, pango_cairo_show_layout
    LAZY_CALL qvx_text, pango_cairo_show_layout_line
    // HarfBuzz
    LAZY_CALL qvx_text, hb_font_get_face
    LAZY_CALL qvx_text, hb_ot_layout_get_glyph_class
    LAZY_CALL qvx_text, hb_ot_layout_get_ligature_carets
    // gdk-pixbuf
    LAZY_CALL qvx_text, gdk_pixbuf_get_has_alpha
    LAZY_CALL qvx_text, gdk_pixbuf_get_height
    LAZY_CALL qvx_text, gdk_pixbuf_get_n_channels
    LAZY_CALL qvx_text, gdk_pixbuf_get_rowstride
    LAZY_CALL qvx_text, gdk_pixbuf_get_width
    LAZY_CALL qvx_text, gdk_pixbuf_loader_close
    LAZY_CALL qvx_text, gdk_pixbuf_loader_get_pixbuf
    LAZY_CALL qvx_text, gdk_pixbuf_loader_new
    LAZY_CALL qvx_text, gdk_pixbuf_loader_set_size
    LAZY_CALL qvx_text, gdk_pixbuf_loader_write
    LAZY_CALL qvx_text, gdk_pixbuf_read_pixels
    LAZY_CALL qvx_text, gdk_pixbuf_save_to_buffer
    // libpng
    LAZY_CALL qvx_text, png_image_begin_read_from_memory
    LAZY_CALL qvx_text, png_image_finish_read
    LAZY_CALL qvx_text, png_image_free
    LAZY_CALL qvx_text, png_image_write_to_memory
    // libjpeg
    LAZY_CALL qvx_text, jpeg_CreateCompress
    LAZY_CALL qvx_text, jpeg_CreateDecompress
    LAZY_CALL qvx_text, jpeg_destroy_compress
    LAZY_CALL qvx_text, jpeg_destroy_decompress
    LAZY_CALL qvx_text, jpeg_finish_compress
    LAZY_CALL qvx_text, jpeg_finish_decompress
    LAZY_CALL qvx_text, jpeg_mem_dest
    LAZY_CALL qvx_text, jpeg_mem_src
    LAZY_CALL qvx_text, jpeg_read_header
    LAZY_CALL qvx_text, jpeg_read_scanlines
    LAZY_CALL qvx_text, jpeg_set_defaults
    LAZY_CALL qvx_text, jpeg_set_quality
    LAZY_CALL qvx_text, jpeg_start_compress
    LAZY_CALL qvx_text, jpeg_start_decompress
    LAZY_CALL qvx_text, jpeg_std_error
    LAZY_CALL qvx_text, jpeg_write_scanlines
    LAZY_END qvx_text
