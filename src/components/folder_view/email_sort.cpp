/*
 * Makes a text key for each message to be sorted and orders row indices by those keys. sort_emails
 * sorts indices through sort_rows first and then moves the messages into place, so the sort itself
 * shifts numbers, not whole messages. Equal keys keep their order in both directions.
 */
#include "components/folder_view/email_sort.h"

#include <algorithm>
#include <numeric>

#include "components/common/email_list_item.h"
#include "components/common/email_search.h"

namespace tessarin::components {

std::string sort_text(const models::EmailSummary& email, std::string_view sort_key) {
    if (sort_key == "from") {
        return lower_text(sender_text(email));
    }
    if (sort_key == "to") {
        if (email.to.empty()) return {};
        const auto& first = email.to.front();
        return lower_text(first.name ? *first.name : first.address);
    }
    if (sort_key == "subject") return lower_text(email.subject);
    return email.date;
}

void sort_rows(const std::vector<models::EmailSummary>& emails, std::vector<std::size_t>& rows,
               std::string_view sort_key, bool ascending) {
    // Keys are stored under the message's own index, so a comparison finds them by row. A message
    // outside `rows` keeps an empty key that is never read.
    std::vector<std::string> keys(emails.size());
    for (std::size_t r : rows) keys[r] = sort_text(emails[r], sort_key);
    // std::string compares as unsigned bytes, which is the UTF-8 byte order.
    if (ascending) {
        std::stable_sort(rows.begin(), rows.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    } else {
        std::stable_sort(rows.begin(), rows.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });
    }
}

void sort_emails(std::vector<models::EmailSummary>& emails, std::string_view sort_key,
                 bool ascending) {
    std::vector<std::size_t> rows(emails.size());
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    sort_rows(emails, rows, sort_key, ascending);
    std::vector<models::EmailSummary> sorted;
    sorted.reserve(emails.size());
    // `rows` holds each index once, so no message is moved from twice.
    for (std::size_t r : rows) sorted.push_back(std::move(emails[r]));
    emails = std::move(sorted);
}

}  // namespace tessarin::components
