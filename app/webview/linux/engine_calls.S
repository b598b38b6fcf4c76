// The page engine's functions the web view calls (base/lazy_calls.inc): the first call of any
// looks it up in the engine's library, opened by linux_::start_engine before any page exists, so
// the executable needs none of the engine's libraries to start. A call added to linux/ needs its
// name here: the link says "undefined reference" until it is.

#include <base/lazy_calls.inc>

    LAZY_BEGIN qvx_engine
    LAZY_CALL qvx_engine, jsc_value_is_string
    LAZY_CALL qvx_engine, jsc_value_is_undefined
    LAZY_CALL qvx_engine, jsc_value_to_json
    LAZY_CALL qvx_engine, jsc_value_to_string
    LAZY_CALL qvx_engine, webkit_back_forward_list_get_back_item
    LAZY_CALL qvx_engine, webkit_back_forward_list_get_back_list
    LAZY_CALL qvx_engine, webkit_back_forward_list_get_current_item
    LAZY_CALL qvx_engine, webkit_back_forward_list_get_forward_item
    LAZY_CALL qvx_engine, webkit_back_forward_list_get_forward_list
    LAZY_CALL qvx_engine, webkit_back_forward_list_item_get_title
    LAZY_CALL qvx_engine, webkit_back_forward_list_item_get_type
    LAZY_CALL qvx_engine, webkit_back_forward_list_item_get_uri
    LAZY_CALL qvx_engine, webkit_memory_pressure_settings_free
    LAZY_CALL qvx_engine, webkit_memory_pressure_settings_new
    LAZY_CALL qvx_engine, webkit_memory_pressure_settings_set_conservative_threshold
    LAZY_CALL qvx_engine, webkit_memory_pressure_settings_set_kill_threshold
    LAZY_CALL qvx_engine, webkit_memory_pressure_settings_set_memory_limit
    LAZY_CALL qvx_engine, webkit_memory_pressure_settings_set_poll_interval
    LAZY_CALL qvx_engine, webkit_memory_pressure_settings_set_strict_threshold
    LAZY_CALL qvx_engine, webkit_navigation_action_get_request
    LAZY_CALL qvx_engine, webkit_navigation_action_is_redirect
    LAZY_CALL qvx_engine, webkit_navigation_action_is_user_gesture
    LAZY_CALL qvx_engine, webkit_navigation_policy_decision_get_navigation_action
    LAZY_CALL qvx_engine, webkit_network_error_quark
    LAZY_CALL qvx_engine, webkit_policy_decision_ignore
    LAZY_CALL qvx_engine, webkit_policy_error_quark
    LAZY_CALL qvx_engine, webkit_response_policy_decision_get_response
    LAZY_CALL qvx_engine, webkit_response_policy_decision_is_main_frame_main_resource
    LAZY_CALL qvx_engine, webkit_response_policy_decision_is_mime_type_supported
    LAZY_CALL qvx_engine, webkit_script_dialog_close
    LAZY_CALL qvx_engine, webkit_script_dialog_confirm_set_confirmed
    LAZY_CALL qvx_engine, webkit_script_dialog_get_dialog_type
    LAZY_CALL qvx_engine, webkit_script_dialog_get_message
    LAZY_CALL qvx_engine, webkit_script_dialog_prompt_get_default_text
    LAZY_CALL qvx_engine, webkit_script_dialog_prompt_set_text
    LAZY_CALL qvx_engine, webkit_script_dialog_ref
    LAZY_CALL qvx_engine, webkit_script_dialog_unref
    LAZY_CALL qvx_engine, webkit_settings_set_enable_back_forward_navigation_gestures
    LAZY_CALL qvx_engine, webkit_settings_set_enable_developer_extras
    LAZY_CALL qvx_engine, webkit_settings_set_enable_page_cache
    LAZY_CALL qvx_engine, webkit_settings_set_enable_webaudio
    LAZY_CALL qvx_engine, webkit_settings_set_enable_webgl
    LAZY_CALL qvx_engine, webkit_settings_set_javascript_can_access_clipboard
    LAZY_CALL qvx_engine, webkit_settings_set_user_agent
    LAZY_CALL qvx_engine, webkit_uri_request_get_uri
    LAZY_CALL qvx_engine, webkit_uri_response_get_mime_type
    LAZY_CALL qvx_engine, webkit_uri_response_get_uri
    LAZY_CALL qvx_engine, webkit_user_content_manager_add_script
    LAZY_CALL qvx_engine, webkit_user_script_new_for_world
    LAZY_CALL qvx_engine, webkit_user_script_unref
    LAZY_CALL qvx_engine, webkit_web_context_get_type
    LAZY_CALL qvx_engine, webkit_web_resource_get_uri
    LAZY_CALL qvx_engine, webkit_web_view_call_async_javascript_function
    LAZY_CALL qvx_engine, webkit_web_view_call_async_javascript_function_finish
    LAZY_CALL qvx_engine, webkit_web_view_evaluate_javascript
    LAZY_CALL qvx_engine, webkit_web_view_evaluate_javascript_finish
    LAZY_CALL qvx_engine, webkit_web_view_get_back_forward_list
    LAZY_CALL qvx_engine, webkit_web_view_get_is_web_process_responsive
    LAZY_CALL qvx_engine, webkit_web_view_get_main_resource
    LAZY_CALL qvx_engine, webkit_web_view_get_settings
    LAZY_CALL qvx_engine, webkit_web_view_get_snapshot
    LAZY_CALL qvx_engine, webkit_web_view_get_snapshot_finish
    LAZY_CALL qvx_engine, webkit_web_view_get_title
    LAZY_CALL qvx_engine, webkit_web_view_get_type
    LAZY_CALL qvx_engine, webkit_web_view_get_uri
    LAZY_CALL qvx_engine, webkit_web_view_get_user_content_manager
    LAZY_CALL qvx_engine, webkit_web_view_is_loading
    LAZY_CALL qvx_engine, webkit_web_view_load_uri
    LAZY_CALL qvx_engine, webkit_web_view_reload
    LAZY_CALL qvx_engine, webkit_web_view_set_zoom_level
    LAZY_CALL qvx_engine, webkit_web_view_terminate_web_process

    LAZY_END qvx_engine
