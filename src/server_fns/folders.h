#pragma once

// Back-end calls for folders, as stored and as synchronised with the mail server.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/folder.h"
#include "server_fns/call.h"

namespace tessarin::server_fns::folders_module {

inline constexpr std::string_view kNumber = "3299543958142792303";

}  // namespace tessarin::server_fns::folders_module

namespace tessarin::server_fns {

Call<std::vector<models::Folder>> list_folders(std::string_view account_id);
Call<std::vector<models::Folder>> list_folders_local(std::string_view account_id);
Call<std::vector<models::Folder>> sync_all_folders(std::string_view account_id);
Call<models::Folder> sync_folder(std::string_view account_id, std::string_view folder_path);

}  // namespace tessarin::server_fns
