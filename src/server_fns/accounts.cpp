/*
 * Prepares the calls that list, create, change, delete and test accounts. A function joins its
 * name with the module number into the URL and writes its arguments, if it has some, as one JSON
 * object. Nothing is sent until the returned Call is awaited.
 */
#include "server_fns/accounts.h"

#include "models/json_writer.h"

namespace tessarin::server_fns {

Call<std::vector<models::Account>> list_accounts() {
    // An empty body makes make_request leave out the content type as well.
    return {endpoint("list_accounts", accounts_module::kNumber), std::string()};
}

Call<models::Account> create_account(const models::NewAccount& account) {
    std::string body;
    models::ObjectWriter(body).field("account", account).end();
    return {endpoint("create_account", accounts_module::kNumber), std::move(body)};
}

Call<models::Account> update_account(std::string_view id, const models::NewAccount& account) {
    std::string body;
    // The writer fills body, so end() has to come before body is moved into the Call.
    models::ObjectWriter(body).field("id", id).field("account", account).end();
    return {endpoint("update_account", accounts_module::kNumber), std::move(body)};
}

Call<void> delete_account(std::string_view id) {
    std::string body;
    models::ObjectWriter(body).field("id", id).end();
    return {endpoint("delete_account", accounts_module::kNumber), std::move(body)};
}

Call<std::string> test_connection(const models::NewAccount& account,
                                  const std::optional<std::string>& account_id) {
    std::string body;
    models::ObjectWriter(body).field("account", account).field("account_id", account_id).end();
    return {endpoint("test_connection", accounts_module::kNumber), std::move(body)};
}

}  // namespace tessarin::server_fns
