/*
 * Reads addresses, list rows and full messages from JSON, writes outgoing messages as JSON, and
 * turns addresses into display text. Each reader is a constant table that ties a JSON key to a
 * struct member and is handed to read_record. The writers chain their fields in a fixed order and
 * finish with end.
 */
#include "models/email.h"

#include "models/json_reader.h"
#include "models/json_writer.h"

namespace tessarin::models {

std::string to_text(const EmailAddress& address) {
    if (!address.name) return address.address;
    std::string text = *address.name;
    text += " <";
    text += address.address;
    text += '>';
    return text;
}

std::vector<std::string> to_texts(const std::vector<EmailAddress>& addresses) {
    std::vector<std::string> texts;
    texts.reserve(addresses.size());
    for (const auto& address : addresses) texts.push_back(to_text(address));
    return texts;
}

bool read_value(JsonReader& reader, EmailAddress& out) {
    // The entries share one type whatever the type of the member, which is what lets std::array
    // deduce its element type. A new member needs an entry here, as nothing else ties it to a key.
    static constexpr std::array fields{
        field<&EmailAddress::name>("name"),
        field<&EmailAddress::address>("address"),
    };
    return read_record(reader, out, "EmailAddress", fields);
}

// A list row has 9 of the 17 keys of a full message; it has no folder, bodies, cc or bcc.
bool read_value(JsonReader& reader, EmailSummary& out) {
    static constexpr std::array fields{
        field<&EmailSummary::id>("id"),
        field<&EmailSummary::uid>("uid"),
        field<&EmailSummary::from>("from"),
        field<&EmailSummary::to>("to"),
        field<&EmailSummary::subject>("subject"),
        field<&EmailSummary::date>("date"),
        field<&EmailSummary::is_read>("is_read"),
        field<&EmailSummary::is_flagged>("is_flagged"),
        field<&EmailSummary::has_attachments>("has_attachments"),
    };
    return read_record(reader, out, "EmailSummary", fields);
}

// Keys shared with EmailSummary are listed again here, so renaming one on the wire means changing
// both tables.
bool read_value(JsonReader& reader, Email& out) {
    static constexpr std::array fields{
        field<&Email::id>("id"),
        field<&Email::folder_id>("folder_id"),
        field<&Email::uid>("uid"),
        field<&Email::message_id>("message_id"),
        field<&Email::in_reply_to>("in_reply_to"),
        field<&Email::from>("from"),
        field<&Email::to>("to"),
        field<&Email::cc>("cc"),
        field<&Email::bcc>("bcc"),
        field<&Email::subject>("subject"),
        field<&Email::body_text>("body_text"),
        field<&Email::body_html>("body_html"),
        field<&Email::date>("date"),
        field<&Email::is_read>("is_read"),
        field<&Email::is_flagged>("is_flagged"),
        field<&Email::is_draft>("is_draft"),
        field<&Email::has_attachments>("has_attachments"),
    };
    return read_record(reader, out, "Email", fields);
}

void write_json(std::string& out, const ComposeAttachment& attachment) {
    // The temporary writer lives until the end of this statement, so the whole object, including
    // the closing end, has to stay in one chain.
    ObjectWriter(out)
        .field("filename", attachment.filename)
        .field("content_type", attachment.content_type)
        .field("content_base64", attachment.content_base64)
        .end();
}

// The recipients are written as the plain strings they hold; forming "Name <address>" is left to
// whoever fills the struct, for instance with to_texts.
void write_json(std::string& out, const ComposeEmail& email) {
    ObjectWriter(out)
        .field("account_id", email.account_id)
        .field("to", email.to)
        .field("cc", email.cc)
        .field("bcc", email.bcc)
        .field("subject", email.subject)
        .field("body", email.body)
        .field("in_reply_to", email.in_reply_to)
        .field("attachments", email.attachments)
        .end();
}

}  // namespace tessarin::models
