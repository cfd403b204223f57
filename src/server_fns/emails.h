/*
 * Declares functions that turn plain values into a typed Call, whose first template argument names
 * the answer: a list, a single object, or void when no value comes back. Except for send_email,
 * each takes the account first and then the ids it concerns.
 */
#pragma once

// Back-end calls for messages and their attachments.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/attachment.h"
#include "models/email.h"
#include "server_fns/call.h"

namespace tessarin::server_fns::emails_module {

// Kept as text because endpoint receives it as it stands, with no arithmetic. The enclosing
// emails_module namespace keeps it apart from the kNumber of the other call headers, which may be
// included together.
inline constexpr std::string_view kNumber = "1700402956567874211";

}  // namespace tessarin::server_fns::emails_module

namespace tessarin::server_fns {

Call<std::vector<models::EmailSummary>> list_emails(std::string_view account_id,
                                                    std::int64_t folder_id, std::uint32_t page,
                                                    std::uint32_t per_page,
                                                    std::string_view sort_column, bool sort_asc);
Call<std::vector<models::EmailSummary>> list_all_emails(std::string_view account_id,
                                                        std::int64_t folder_id);
Call<models::Email> get_email(std::string_view account_id, std::int64_t email_id);
Call<void> delete_email(std::string_view account_id, std::int64_t email_id);
Call<std::vector<models::AttachmentMeta>> list_attachments(std::string_view account_id,
                                                           std::int64_t email_id);
// Read in the background: the answer carries the whole content.
Call<models::AttachmentData, Reading::in_background> get_attachment_with_data(
    std::string_view account_id, std::int64_t attachment_id);
Call<void> set_flag(std::string_view account_id, std::int64_t email_id, std::string_view flag,
                    bool value);
// Both ids are std::int64_t, so swapped arguments compile without complaint: the message comes
// first, the destination folder second.
Call<void> move_email(std::string_view account_id, std::int64_t email_id,
                      std::int64_t target_folder_id);
Call<void> send_email(const models::ComposeEmail& compose);

}  // namespace tessarin::server_fns
