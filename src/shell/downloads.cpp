#include "shell/downloads.h"

#include <fmt/format.h>
#include <glib/gstdio.h>

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "log/log.h"
#include "shell/download_name.h"

namespace tessarin::shell {

namespace {

std::expected<std::filesystem::path, std::string> choose_destination(const char* suggested) {
    auto dir = ready_download_directory();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return reserve_download_path(*dir, download_file_name(suggested != nullptr ? suggested : ""));
}

// noexcept: an exception must not cross the C frames that call these.
gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer) noexcept {
    auto target = choose_destination(suggested);
    if (!target) {
        TLOG_WARN("tessarin::shell", "download not saved", {{"error", target.error()}});
        webkit_download_cancel(download);
        return TRUE;
    }
    gchar* file_uri = g_filename_to_uri(target->c_str(), nullptr, nullptr);
    // The file exists: it is the reservation of its name.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, file_uri);
    g_free(file_uri);
    return TRUE;
}

void failed(WebKitDownload* download, GError* error, gpointer) noexcept {
    const char* dest = webkit_download_get_destination(download);
    if (dest == nullptr) return;  // refused before a file was chosen
    TLOG_WARN("tessarin::shell", "download failed",
              {{"destination", dest}, {"error", error->message}});
    // Leave no empty or partial file that looks like the download.
    if (gchar* path = g_filename_from_uri(dest, nullptr, nullptr)) {
        g_unlink(path);
        g_free(path);
    }
}

}  // namespace

void save_download(WebKitDownload* download) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(failed), nullptr);
}

}  // namespace tessarin::shell
