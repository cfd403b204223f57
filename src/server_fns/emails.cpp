/*
 * Builds the request for each message and attachment operation. Each function writes its arguments
 * as one JSON object into a local string, then returns a Call made from an endpoint, chosen by the
 * function's name and emails_module::kNumber, and that string. No state is shared between the
 * functions. The key strings are what goes out: a parameter can be renamed freely, while a changed
 * key changes the request.
 */
#include "server_fns/emails.h"

#include "models/json_writer.h"

namespace tessarin::server_fns {

// Paging and sorting values go out exactly as given: nothing is clamped or defaulted here, so a
// page or per_page of 0 is sent as 0.
Call<std::vector<models::EmailSummary>> list_emails(std::string_view account_id,
                                                    std::int64_t folder_id, std::uint32_t page,
                                                    std::uint32_t per_page,
                                                    std::string_view sort_column, bool sort_asc) {
    std::string body;
    // The writer is a temporary that ends with this statement, so nothing still writes to body
    // when it is moved into the Call below.
    models::ObjectWriter(body)
        .field("account_id", account_id)
        .field("folder_id", folder_id)
        .field("page", page)
        .field("per_page", per_page)
        .field("sort_column", sort_column)
        .field("sort_asc", sort_asc)
        .end();
    return {endpoint("list_emails", emails_module::kNumber), std::move(body)};
}

Call<std::vector<models::EmailSummary>> list_all_emails(std::string_view account_id,
                                                        std::int64_t folder_id) {
    std::string body;
    models::ObjectWriter(body).field("account_id", account_id).field("folder_id", folder_id).end();
    return {endpoint("list_all_emails", emails_module::kNumber), std::move(body)};
}

Call<models::Email> get_email(std::string_view account_id, std::int64_t email_id) {
    std::string body;
    models::ObjectWriter(body).field("account_id", account_id).field("email_id", email_id).end();
    return {endpoint("get_email", emails_module::kNumber), std::move(body)};
}

// Sends the same two fields as get_email and list_attachments. Only the endpoint name separates
// deleting a message from reading it, so check that name first when copying one of these
// functions.
Call<void> delete_email(std::string_view account_id, std::int64_t email_id) {
    std::string body;
    models::ObjectWriter(body).field("account_id", account_id).field("email_id", email_id).end();
    return {endpoint("delete_email", emails_module::kNumber), std::move(body)};
}

Call<std::vector<models::AttachmentMeta>> list_attachments(std::string_view account_id,
                                                           std::int64_t email_id) {
    std::string body;
    models::ObjectWriter(body).field("account_id", account_id).field("email_id", email_id).end();
    return {endpoint("list_attachments", emails_module::kNumber), std::move(body)};
}

// Reading::in_background is part of the return type, not a constructor argument, so this
// definition and its declaration have to name it alike.
Call<models::AttachmentData, Reading::in_background> get_attachment_with_data(
    std::string_view account_id, std::int64_t attachment_id) {
    std::string body;
    models::ObjectWriter(body)
        .field("account_id", account_id)
        .field("attachment_id", attachment_id)
        .end();
    return {endpoint("get_attachment_with_data", emails_module::kNumber), std::move(body)};
}

// One call covers both states of a flag: the name travels as text and the wanted state separately
// in value.
Call<void> set_flag(std::string_view account_id, std::int64_t email_id, std::string_view flag,
                    bool value) {
    std::string body;
    models::ObjectWriter(body)
        .field("account_id", account_id)
        .field("email_id", email_id)
        .field("flag", flag)
        .field("value", value)
        .end();
    return {endpoint("set_flag", emails_module::kNumber), std::move(body)};
}

Call<void> move_email(std::string_view account_id, std::int64_t email_id,
                      std::int64_t target_folder_id) {
    std::string body;
    models::ObjectWriter(body)
        .field("account_id", account_id)
        .field("email_id", email_id)
        .field("target_folder_id", target_folder_id)
        .end();
    return {endpoint("move_email", emails_module::kNumber), std::move(body)};
}

// Carries no account_id beside the message, unlike the other calls here; the whole compose object
// is nested under one key. It is also the one call here that passes Waiting::until_answered.
Call<void> send_email(const models::ComposeEmail& compose) {
    std::string body;
    models::ObjectWriter(body).field("compose", compose).end();
    return {endpoint("send_email", emails_module::kNumber), std::move(body),
            Waiting::until_answered};
}

}  // namespace tessarin::server_fns
