/*
 * Builds the requests that read, run, delete, create and change a saved filter. Each function
 * serialises its arguments into a local JSON string and pairs it with the endpoint of its own name
 * under filters_module::kNumber. Reading, running and deleting send identical bodies, so the
 * endpoint name alone decides which of them happens.
 */
#include "server_fns/filters.h"

#include "models/json_writer.h"

namespace tessarin::server_fns {

Call<models::SavedFilter> get_filter(std::string_view account_id, std::int64_t filter_id) {
    std::string body;
    models::ObjectWriter(body).field("account_id", account_id).field("filter_id", filter_id).end();
    return {endpoint("get_filter", filters_module::kNumber), std::move(body)};
}

// Only the filter's id is sent, not its conditions, so edits that have not gone through
// update_filter play no part in this request.
Call<std::vector<models::EmailSummary>> execute_filter(std::string_view account_id,
                                                       std::int64_t filter_id) {
    std::string body;
    models::ObjectWriter(body).field("account_id", account_id).field("filter_id", filter_id).end();
    return {endpoint("execute_filter", filters_module::kNumber), std::move(body)};
}

Call<void> delete_filter(std::string_view account_id, std::int64_t filter_id) {
    std::string body;
    models::ObjectWriter(body).field("account_id", account_id).field("filter_id", filter_id).end();
    return {endpoint("delete_filter", filters_module::kNumber), std::move(body)};
}

// The answer is a std::int64_t, the type that the other calls take as filter_id. The conditions
// are passed on as text and are not parsed here.
Call<std::int64_t> create_filter(std::string_view account_id, std::string_view name,
                                 std::string_view match_type, std::string_view conditions_json) {
    std::string body;
    models::ObjectWriter(body)
        .field("account_id", account_id)
        .field("name", name)
        .field("match_type", match_type)
        .field("conditions_json", conditions_json)
        .end();
    return {endpoint("create_filter", filters_module::kNumber), std::move(body)};
}

// Writes name, match_type and conditions_json each time; to change one of them, a caller has to
// supply the current values of the others too.
Call<void> update_filter(std::string_view account_id, std::int64_t filter_id, std::string_view name,
                         std::string_view match_type, std::string_view conditions_json) {
    std::string body;
    models::ObjectWriter(body)
        .field("account_id", account_id)
        .field("filter_id", filter_id)
        .field("name", name)
        .field("match_type", match_type)
        .field("conditions_json", conditions_json)
        .end();
    return {endpoint("update_filter", filters_module::kNumber), std::move(body)};
}

}  // namespace tessarin::server_fns
