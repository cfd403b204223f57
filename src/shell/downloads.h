#pragma once

#include <webkit2/webkit2.h>

namespace tessarin::shell {

// Saves a download that WebKit started into the user's download directory
// under a name of its own (see download_name.h) and reports a failure on
// standard error, removing what was written of it.
void save_download(WebKitDownload* download);

}  // namespace tessarin::shell
