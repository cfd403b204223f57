#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "models/email.h"

namespace tessarin::components {

// The text a message is sorted by locally for a sort column ("from", "to",
// "subject"; anything else is the date, unchanged).
std::string sort_text(const models::EmailSummary& email, std::string_view sort_key);

// A stable local sort of `rows` (indices into `emails`) by `sort_key`;
// bytes of the UTF-8 texts are compared.
void sort_rows(const std::vector<models::EmailSummary>& emails, std::vector<std::size_t>& rows,
               std::string_view sort_key, bool ascending);
void sort_emails(std::vector<models::EmailSummary>& emails, std::string_view sort_key,
                 bool ascending);

}  // namespace tessarin::components
