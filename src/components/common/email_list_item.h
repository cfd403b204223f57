#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "models/email.h"
#include "ui/engine/callback.h"
#include "ui/engine/component.h"
#include "ui/engine/element_ref.h"

namespace tessarin::components {

struct EmailListItemProps {
    std::string account_id;
    models::EmailSummary email;  // the row keeps its own copy
    bool use_split = false;      // true: a click selects; false: the row links to the message
    bool is_selected = false;
    ui::Callback<std::int64_t> on_select;
    // Message id and the pointer's client coordinates of a right click.
    ui::Callback<std::int64_t, double, double> on_context_menu;
    // The element that carries the row's "data-email-id", once mounted.
    ui::Callback<std::int64_t, ui::ElementRef> on_mounted;

    bool operator==(const EmailListItemProps&) const = default;
};

// One message row of a list: flag, sender, first recipient, subject, date.
class EmailListItem : public ui::Component<EmailListItemProps> {
public:
    ui::Node render() const override;
};

// A calendar date in the proleptic Gregorian calendar.
struct CivilDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    bool operator==(const CivilDate&) const = default;
};

// Today's date in UTC from the system clock.
CivilDate today_utc();

// The date cell: the wall-clock time ("2:07 PM") when the message's own date
// (in the offset it is written with) is `today`, else "Mar 05, 2024"; a text
// that is not an RFC 3339 date-time shows its first ten characters.
std::string list_date_text(std::string_view date, CivilDate today);

// The sender cell, and what a sort by sender compares: the display name,
// or the address when the name is missing, empty or only white space.
const std::string& sender_text(const models::EmailSummary& email);
// The first recipient the same way; empty without recipients.
std::string recipient_text(const models::EmailSummary& email);

}  // namespace tessarin::components
