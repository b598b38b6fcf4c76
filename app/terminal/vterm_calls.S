// libvterm's functions the terminal's emulator calls (base/lazy_calls.inc): the first call opens
// the library (base::LateLibrary), so start-up neither loads it nor relocates against it. A call added
// there needs its name here: the link says "undefined reference" until it is.

#include <base/lazy_calls.inc>

    LAZY_BEGIN qvx_vterm
    LAZY_CALL qvx_vterm, vterm_free
    LAZY_CALL qvx_vterm, vterm_get_size
    LAZY_CALL qvx_vterm, vterm_input_write
    LAZY_CALL qvx_vterm, vterm_keyboard_key
    LAZY_CALL qvx_vterm, vterm_keyboard_start_paste
    LAZY_CALL qvx_vterm, vterm_new
    LAZY_CALL qvx_vterm, vterm_obtain_state
    LAZY_CALL qvx_vterm, vterm_output_set_callback
    LAZY_CALL qvx_vterm, vterm_set_size
    LAZY_CALL qvx_vterm, vterm_set_utf8
    LAZY_CALL qvx_vterm, vterm_state_get_cursorpos
    LAZY_CALL qvx_vterm, vterm_state_get_lineinfo
    LAZY_CALL qvx_vterm, vterm_state_reset
    LAZY_CALL qvx_vterm, vterm_state_set_callbacks
    LAZY_END qvx_vterm, libvterm.so.0
