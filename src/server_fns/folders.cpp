/*
 * Builds the folder requests, each a JSON body plus an endpoint under folders_module::kNumber. The
 * three calls that cover a whole account send the same single field and differ by endpoint name.
 * The two sync calls also pass Waiting::until_answered, which the two list calls leave out.
 */
#include "server_fns/folders.h"

#include "models/json_writer.h"

namespace tessarin::server_fns {

Call<std::vector<models::Folder>> list_folders(std::string_view account_id) {
    std::string body;
    models::ObjectWriter(body).field("account_id", account_id).end();
    return {endpoint("list_folders", folders_module::kNumber), std::move(body)};
}

Call<std::vector<models::Folder>> list_folders_local(std::string_view account_id) {
    std::string body;
    models::ObjectWriter(body).field("account_id", account_id).end();
    return {endpoint("list_folders_local", folders_module::kNumber), std::move(body)};
}

Call<std::vector<models::Folder>> sync_all_folders(std::string_view account_id) {
    std::string body;
    models::ObjectWriter(body).field("account_id", account_id).end();
    return {endpoint("sync_all_folders", folders_module::kNumber), std::move(body),
            Waiting::until_answered};
}

// Picks the folder by its path text, not by the numeric folder_id that the message calls use, and
// answers with one Folder instead of a list.
Call<models::Folder> sync_folder(std::string_view account_id, std::string_view folder_path) {
    std::string body;
    models::ObjectWriter(body)
        .field("account_id", account_id)
        .field("folder_path", folder_path)
        .end();
    return {endpoint("sync_folder", folders_module::kNumber), std::move(body),
            Waiting::until_answered};
}

}  // namespace tessarin::server_fns
