/*
 * Maps a request path to a regular file below a root directory and names its content type. The
 * path is first checked as text, segment by segment, and only then looked up on disk, where the
 * resolved location is compared with the resolved root. Each failure gives the same empty result,
 * with no reason.
 */
#include "text/static_files.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "text/percent.h"

namespace tessarin::text {

namespace fs = std::filesystem;

namespace {

// Compares whole path components, so "/srv/www2" is not within "/srv/www", although its text
// starts the same.
bool is_within(const fs::path& inner, const fs::path& outer) {
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

}  // namespace

std::optional<fs::path> resolve_static_file(const fs::path& root, std::string_view request_path) {
    // The query is cut off before decoding, so an encoded "%3F" stays part of the file name.
    std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
    auto decoded = percent_decode(raw);
    if (decoded.empty() || decoded.front() != '/') return std::nullopt;
    // Checked after decoding, so that "%00" and "%5C" are caught too.
    if (decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos) {
        return std::nullopt;
    }
    fs::path relative;
    std::size_t pos = 1;
    // With "<=", a trailing slash yields one last empty segment, so "/a/" and "/" are refused.
    while (pos <= decoded.size()) {
        std::size_t end = decoded.find('/', pos);
        if (end == std::string::npos) end = decoded.size();
        std::string_view segment(decoded.data() + pos, end - pos);
        pos = end + 1;
        // Only plain names: "", "." and ".." never name a file here.
        if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
        relative /= std::string(segment);
    }
    if (relative.empty()) return std::nullopt;

    std::error_code ec;
    // The root is resolved as well; if it were reached through a link, no resolved file would seem
    // to lie within it.
    fs::path real_root = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    // canonical() sets ec when the file does not exist.
    fs::path real_file = fs::canonical(real_root / relative, ec);
    if (ec || !is_within(real_file, real_root) || !fs::is_regular_file(real_file, ec))
        return std::nullopt;
    return real_file;
}

std::string content_type_for(const fs::path& file) {
    static const std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    std::string ext = file.extension().string();
    // Lower case, to match the table: "A.PNG" is found as ".png".
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const auto& [e, type] : types) {
        if (ext == e) return std::string(type);
    }
    return "application/octet-stream";
}

}  // namespace tessarin::text
