// The page engine's functions the web view calls, each a jump through a slot of its own. A slot
// is empty until its first call, which looks the function up in the engine's library (opened by
// linux_::start_engine before any page exists) and keeps it there. The executable therefore needs
// none of the engine's libraries to start. A call added to linux/ needs its name here: the link
// says "undefined reference" until it is.

    .set .Lnext, 0

    .macro ENGINE name
    .text
    .globl \name
    .hidden \name
    .type \name, @function
\name:
    .cfi_startproc
    movq qvx_engine_slots+8*.Lnext(%rip), %r11
    testq %r11, %r11
    jz 1f
    jmp *%r11
1:  movl $.Lnext, %r11d
    jmp qvx_engine_bind
    .cfi_endproc
    .size \name, .-\name
    .pushsection .rodata.qvx_engine_names, "a"
    .asciz "\name"
    .popsection
    .set .Lnext, .Lnext + 1
    .endm

    .pushsection .rodata.qvx_engine_names, "a"
    .globl qvx_engine_names
    .hidden qvx_engine_names
qvx_engine_names:
    .popsection

    ENGINE jsc_value_is_string
    ENGINE jsc_value_is_undefined
    ENGINE jsc_value_to_json
    ENGINE jsc_value_to_string
    ENGINE webkit_back_forward_list_get_back_list
    ENGINE webkit_back_forward_list_get_current_item
    ENGINE webkit_back_forward_list_get_forward_list
    ENGINE webkit_back_forward_list_item_get_title
    ENGINE webkit_back_forward_list_item_get_type
    ENGINE webkit_back_forward_list_item_get_uri
    ENGINE webkit_navigation_action_get_request
    ENGINE webkit_settings_set_enable_back_forward_navigation_gestures
    ENGINE webkit_settings_set_enable_developer_extras
    ENGINE webkit_settings_set_enable_page_cache
    ENGINE webkit_settings_set_enable_webaudio
    ENGINE webkit_settings_set_enable_webgl
    ENGINE webkit_settings_set_javascript_can_access_clipboard
    ENGINE webkit_settings_set_user_agent
    ENGINE webkit_uri_request_get_uri
    ENGINE webkit_user_content_manager_add_script
    ENGINE webkit_user_script_new_for_world
    ENGINE webkit_user_script_unref
    ENGINE webkit_web_context_new
    ENGINE webkit_web_view_call_async_javascript_function
    ENGINE webkit_web_view_call_async_javascript_function_finish
    ENGINE webkit_web_view_evaluate_javascript
    ENGINE webkit_web_view_evaluate_javascript_finish
    ENGINE webkit_web_view_get_back_forward_list
    ENGINE webkit_web_view_get_settings
    ENGINE webkit_web_view_get_snapshot
    ENGINE webkit_web_view_get_snapshot_finish
    ENGINE webkit_web_view_get_title
    ENGINE webkit_web_view_get_type
    ENGINE webkit_web_view_get_uri
    ENGINE webkit_web_view_get_user_content_manager
    ENGINE webkit_web_view_load_uri
    ENGINE webkit_web_view_reload
    ENGINE webkit_web_view_set_zoom_level

    // The end of the names.
    .pushsection .rodata.qvx_engine_names, "a"
    .byte 0
    .popsection

// A first call: the argument registers (and %al, the vector count of a variadic call) are kept
// across the look-up, then the call goes on to the engine's function as if made to it directly.
    .text
    .hidden qvx_engine_bind
    .type qvx_engine_bind, @function
qvx_engine_bind:
    .cfi_startproc
    pushq %rdi
    .cfi_adjust_cfa_offset 8
    pushq %rsi
    .cfi_adjust_cfa_offset 8
    pushq %rdx
    .cfi_adjust_cfa_offset 8
    pushq %rcx
    .cfi_adjust_cfa_offset 8
    pushq %r8
    .cfi_adjust_cfa_offset 8
    pushq %r9
    .cfi_adjust_cfa_offset 8
    pushq %rax
    .cfi_adjust_cfa_offset 8
    subq $128, %rsp
    .cfi_adjust_cfa_offset 128
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movl %r11d, %edi
    call qvx_engine_resolve
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    .cfi_adjust_cfa_offset -128
    popq %rax
    .cfi_adjust_cfa_offset -8
    popq %r9
    .cfi_adjust_cfa_offset -8
    popq %r8
    .cfi_adjust_cfa_offset -8
    popq %rcx
    .cfi_adjust_cfa_offset -8
    popq %rdx
    .cfi_adjust_cfa_offset -8
    popq %rsi
    .cfi_adjust_cfa_offset -8
    popq %rdi
    .cfi_adjust_cfa_offset -8
    jmp *%r11
    .cfi_endproc
    .size qvx_engine_bind, .-qvx_engine_bind

    .bss
    .balign 8
    .globl qvx_engine_slots
    .hidden qvx_engine_slots
qvx_engine_slots:
    .zero 8 * .Lnext

    .section .note.GNU-stack, "", @progbits
