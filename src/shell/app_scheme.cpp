#include "shell/app_scheme.h"

#include <libsoup/soup.h>

#include <string_view>

#include "shell/app_resource.h"
#include "shell/gobject_handle.h"
#include "text/static_files.h"

namespace tessarin::shell {

namespace {

// The interface page runs script only from the program's own files: no
// inline script, no event-handler attribute, no javascript: URL and nothing
// from another host, so markup that a message smuggles past the cleaner
// still cannot reach the bridge. The bridge runs the program's own scripts
// through the Function constructor, hence 'unsafe-eval'. Styles, fonts and
// images may come from elsewhere (the icon font, a message's images).
constexpr const char* kInterfacePolicy =
    "default-src 'self'; script-src 'self' 'unsafe-eval'; "
    "style-src 'self' 'unsafe-inline' https:; font-src 'self' https: data:; "
    "img-src * data: cid:; media-src 'none'; object-src 'none'; frame-src 'none'; "
    "worker-src 'none'; connect-src 'self'; base-uri 'none'; form-action 'none'";

// Takes over `body`.
void respond(WebKitURISchemeRequest* request, guint status, const char* reason,
             const std::string& content_type, GBytes* body, const char* policy = nullptr) {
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
    if (policy != nullptr) soup_message_headers_replace(headers, "Content-Security-Policy", policy);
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

AppResource AppScheme::resolve(WebKitURISchemeRequest* request) const {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri.starts_with(kStartUri)) return {};
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    auto resource = resolve_app_path(path, assets_dir);
    // Every other path is a location of the interface: the page is the same,
    // and the interface starts at the path it was loaded at.
    if (resource.kind == AppResource::Kind::not_found && is_interface_path(path)) {
        resource.kind = AppResource::Kind::index;
    }
    return resource;
}

bool AppScheme::asks_for_index(WebKitURISchemeRequest* request) const {
    return resolve(request).kind == AppResource::Kind::index;
}

void AppScheme::serve(WebKitURISchemeRequest* request) const {
    const auto resource = resolve(request);
    switch (resource.kind) {
        case AppResource::Kind::index: {
            std::string html = index_html ? index_html() : std::string();
            respond(request, 200, "OK", "text/html; charset=utf-8",
                    g_bytes_new(html.data(), html.size()), kInterfacePolicy);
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
