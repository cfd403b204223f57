#pragma once

// The texts with which the compose page answers a message: recipients,
// subject prefixes, the quoted reply and the forwarded block.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/account.h"
#include "models/email.h"

namespace tessarin::components {

// A recipient field's text as a list: split at every ",", each piece
// trimmed of (Unicode) white space, empty pieces dropped; order and
// duplicates kept.
std::vector<std::string> split_recipients(std::string_view text);

// Unicode lower-case mapping, code point by code point.
std::string lower_case(std::string_view text);

// "Re: " before the subject, which loses one "Re: " of its own first.
std::string reply_subject(std::string_view subject);
// "Fwd: " likewise.
std::string forward_subject(std::string_view subject);

// Every line of `text` with "> " before it, joined with line feeds; a CR
// before a line feed goes with it, and a final line ending starts no line.
std::string quote_lines(std::string_view text);

std::string reply_body(const models::Email& source);
std::string forward_body(const models::Email& source);

struct ReplyRecipients {
    std::string to;
    std::optional<std::string> cc;  // set only when the reply to all has Cc recipients
};

// The sender alone, or for a reply to all the sender and the other To
// recipients (adjacent repeats once) with the Cc recipients apart; the own
// address (the account's `email`, compared lower-cased) is left out of both.
ReplyRecipients reply_recipients(const models::Email& source, bool reply_all,
                                 const std::vector<models::Account>& accounts,
                                 std::string_view account_id);

}  // namespace tessarin::components
