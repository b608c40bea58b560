#pragma once

#include <webkit2/webkit2.h>

namespace vornai_vizez_desktop::shell {

// Every WebKitGTK, libsoup and JavaScriptCore function the shell calls. The program does not link WebKitGTK: the
// loader would map and relocate it with its dependencies before `main`, about 90 ms here, all of it before the
// local core could be spawned, while no page is made before that spawn. The first web view loads it, once the
// local core is on its way, on the loop thread: on a thread of its own beside GTK's start it deadlocked, since
// libsoup's constructor opens a GModule under the loader's lock while GTK's start holds GModule's lock and waits
// for the loader's.
#define VORNAI_WEBKIT_FUNCTIONS(X)                                          \
  X(jsc_value_get_context)                                                  \
  X(jsc_value_is_number)                                                    \
  X(jsc_value_is_string)                                                    \
  X(jsc_value_new_string)                                                   \
  X(jsc_value_object_get_property)                                          \
  X(jsc_value_to_double)                                                    \
  X(jsc_value_to_string)                                                    \
  X(soup_message_headers_append)                                            \
  X(soup_message_headers_new)                                               \
  X(webkit_cookie_manager_set_persistent_storage)                           \
  X(webkit_download_cancel)                                                 \
  X(webkit_download_set_allow_overwrite)                                    \
  X(webkit_download_set_destination)                                        \
  X(webkit_navigation_action_get_request)                                   \
  X(webkit_navigation_policy_decision_get_navigation_action)                \
  X(webkit_permission_request_deny)                                         \
  X(webkit_policy_decision_download)                                        \
  X(webkit_policy_decision_ignore)                                          \
  X(webkit_policy_decision_use)                                             \
  X(webkit_script_message_reply_ref)                                        \
  X(webkit_script_message_reply_return_value)                               \
  X(webkit_script_message_reply_unref)                                      \
  X(webkit_security_manager_register_uri_scheme_as_cors_enabled)            \
  X(webkit_security_manager_register_uri_scheme_as_secure)                  \
  X(webkit_settings_set_enable_developer_extras)                            \
  X(webkit_settings_set_javascript_can_open_windows_automatically)          \
  X(webkit_uri_request_get_uri)                                             \
  X(webkit_uri_scheme_request_finish_with_response)                         \
  X(webkit_uri_scheme_request_get_uri)                                      \
  X(webkit_uri_scheme_response_new)                                         \
  X(webkit_uri_scheme_response_set_content_type)                            \
  X(webkit_uri_scheme_response_set_http_headers)                            \
  X(webkit_uri_scheme_response_set_status)                                  \
  X(webkit_user_content_manager_add_script)                                 \
  X(webkit_user_content_manager_new)                                        \
  X(webkit_user_content_manager_register_script_message_handler_with_reply) \
  X(webkit_user_script_new)                                                 \
  X(webkit_user_script_unref)                                               \
  X(webkit_web_context_get_security_manager)                                \
  X(webkit_web_context_new_with_website_data_manager)                       \
  X(webkit_web_context_register_uri_scheme)                                 \
  X(webkit_web_context_set_cache_model)                                     \
  X(webkit_web_view_call_async_javascript_function)                         \
  X(webkit_web_view_get_settings)                                           \
  X(webkit_web_view_get_type)                                               \
  X(webkit_web_view_get_uri)                                                \
  X(webkit_web_view_load_uri)                                               \
  X(webkit_web_view_set_background_color)                                   \
  X(webkit_website_data_manager_get_cookie_manager)                         \
  X(webkit_website_data_manager_new)

struct WebKitLibrary {
#define VORNAI_WEBKIT_FIELD(name) decltype(&::name) name;
  VORNAI_WEBKIT_FUNCTIONS(VORNAI_WEBKIT_FIELD)
#undef VORNAI_WEBKIT_FIELD
};

// The library's functions, loaded on the first call, on the loop thread, where every use is. A WebKitGTK that
// cannot be loaded, or lacks one of the functions, is a fatal error: no window could ever show a page.
const WebKitLibrary& webkit();

}  // namespace vornai_vizez_desktop::shell
