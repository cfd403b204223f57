/*
 * Holds the message types exchanged with the back end: received mail, with parsed addresses, and
 * outgoing mail, with recipients as plain text. to_text and to_texts lead from the first form to
 * the second, as a reply needs. Received types have only readers and outgoing ones only writers,
 * except that the address type also has the text form.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessarin::models {

// A forward declaration is enough for the reference parameters below and keeps the JSON reader out
// of files that need just these types.
class JsonReader;

struct EmailAddress {
    // Absent and empty are different: they compare unequal and to_text prints them differently.
    std::optional<std::string> name;
    std::string address;

    bool operator==(const EmailAddress&) const = default;
};

// One row of a message list.
struct EmailSummary {
    std::int64_t id = 0;
    std::uint32_t uid = 0;
    EmailAddress from;
    std::vector<EmailAddress> to;
    std::string subject;
    std::string date;  // as the back end writes it
    bool is_read = false;
    bool is_flagged = false;
    bool has_attachments = false;

    bool operator==(const EmailSummary&) const = default;
};

// A full message. Numbers and flags have initial values, so a default-constructed one is fully
// defined.
struct Email {
    std::int64_t id = 0;
    std::int64_t folder_id = 0;
    std::uint32_t uid = 0;
    std::optional<std::string> message_id;
    std::optional<std::string> in_reply_to;
    EmailAddress from;
    std::vector<EmailAddress> to;
    std::vector<EmailAddress> cc;
    std::vector<EmailAddress> bcc;
    std::string subject;
    // Either body may be absent, which is distinct from an empty one, so test for presence before
    // use.
    std::optional<std::string> body_text;
    std::optional<std::string> body_html;
    std::string date;
    bool is_read = false;
    bool is_flagged = false;
    bool is_draft = false;
    bool has_attachments = false;

    bool operator==(const Email&) const = default;
};

struct ComposeAttachment {
    std::string filename;
    std::string content_type;
    // Must already be base64 when it is set; write_json passes it on without encoding it.
    std::string content_base64;

    bool operator==(const ComposeAttachment&) const = default;
};

// An outgoing message as send_email takes it.
struct ComposeEmail {
    // Text, like Account::id, whereas messages and folders are numbered with integers.
    std::string account_id;
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    std::string body;
    std::optional<std::string> in_reply_to;
    std::vector<ComposeAttachment> attachments;

    bool operator==(const ComposeEmail&) const = default;
};

// "Name <address>" whenever a name is present, even an empty one; else the
// bare address. Nothing is quoted or trimmed.
std::string to_text(const EmailAddress& address);
// Gives one text per address in the same order, duplicates included; an empty list gives an empty
// list.
std::vector<std::string> to_texts(const std::vector<EmailAddress>& addresses);

bool read_value(JsonReader& reader, EmailAddress& out);
bool read_value(JsonReader& reader, EmailSummary& out);
bool read_value(JsonReader& reader, Email& out);

void write_json(std::string& out, const ComposeAttachment& attachment);
void write_json(std::string& out, const ComposeEmail& email);

}  // namespace tessarin::models
