/*
 * Declares the saved-filter calls, which address an existing filter by account and numeric id.
 * Running a filter answers with the same EmailSummary list type as listing a folder, so both
 * results can be handled alike.
 */
#pragma once

// Back-end calls for saved searches.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/email.h"
#include "models/filter.h"
#include "server_fns/call.h"

namespace tessarin::server_fns::filters_module {

inline constexpr std::string_view kNumber = "4338255774967571808";

}  // namespace tessarin::server_fns::filters_module

namespace tessarin::server_fns {

Call<models::SavedFilter> get_filter(std::string_view account_id, std::int64_t filter_id);
Call<std::vector<models::EmailSummary>> execute_filter(std::string_view account_id,
                                                       std::int64_t filter_id);
Call<void> delete_filter(std::string_view account_id, std::int64_t filter_id);
Call<std::int64_t> create_filter(std::string_view account_id, std::string_view name,
                                 std::string_view match_type, std::string_view conditions_json);
// The last three parameters share one type, so the compiler cannot notice them being passed in the
// wrong order.
Call<void> update_filter(std::string_view account_id, std::int64_t filter_id, std::string_view name,
                         std::string_view match_type, std::string_view conditions_json);

}  // namespace tessarin::server_fns
