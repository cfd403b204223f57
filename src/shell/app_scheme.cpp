#include "shell/app_scheme.h"

#include <libsoup/soup.h>

#include <string_view>

#include "shell/app_resource.h"
#include "shell/gobject_handle.h"
#include "text/static_files.h"

namespace tessarin::shell {

namespace {

// Takes over `body`.
void respond(WebKitURISchemeRequest* request, guint status, const char* reason,
             const std::string& content_type, GBytes* body) {
    GObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
    GObjectHandle<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body))));
    g_bytes_unref(body);
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    // The content type above is for WebKit's loader; scripts (fetch) see
    // only headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond_not_found(WebKitURISchemeRequest* request) {
    static constexpr char kBody[] = "Not Found";
    respond(request, 404, "Not Found", "text/plain; charset=utf-8",
            g_bytes_new_static(kBody, sizeof kBody - 1));
}

bool is_interface_path(std::string_view path) {
    return path.starts_with('/') && path != "/assets" && !path.starts_with("/assets/");
}

}  // namespace

void AppScheme::serve(WebKitURISchemeRequest* request) const {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri.starts_with(kStartUri)) return respond_not_found(request);
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    auto resource = resolve_app_path(path, assets_dir);
    // Every other path is a location of the interface: the page is the same,
    // and the interface starts at the path it was loaded at.
    if (resource.kind == AppResource::Kind::not_found && is_interface_path(path)) {
        resource.kind = AppResource::Kind::index;
    }
    switch (resource.kind) {
        case AppResource::Kind::index: {
            std::string html = index_html ? index_html() : std::string();
            respond(request, 200, "OK", "text/html; charset=utf-8",
                    g_bytes_new(html.data(), html.size()));
            return;
        }
        case AppResource::Kind::asset: {
            gchar* contents = nullptr;
            gsize length = 0;
            if (!g_file_get_contents(resource.file.c_str(), &contents, &length, nullptr)) {
                return respond_not_found(request);
            }
            respond(request, 200, "OK", text::content_type_for(resource.file),
                    g_bytes_new_take(contents, length));
            return;
        }
        case AppResource::Kind::not_found:
            return respond_not_found(request);
    }
}

}  // namespace tessarin::shell
