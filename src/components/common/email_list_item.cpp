/*
 * Draws one message row and works out the texts in its cells. render() builds the cells first,
 * then the row's attributes and handlers, and finally puts both into either a plain div that
 * selects on click or a link to the message. The date cell goes through list_date_text, which
 * parses the mail's date strictly and falls back to the start of the raw text when any part does
 * not fit. The date helpers depend on checks made in order, since later steps index by positions
 * and months that earlier ones have proved valid.
 */
#include "components/common/email_list_item.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <optional>

#include "routes/route.h"
#include "text/trim.h"
#include "ui/engine/html.h"
#include "ui/engine/router.h"

namespace tessarin::components {

using namespace tessarin::ui;
using routes::Route;

namespace {

struct WallClock {
    CivilDate date;
    int hour = 0;
    int minute = 0;
};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `m` must be 1 to 12, as it indexes the table. February has 29 days in 2024 and 2000, but 28
    // in 1900.
    return m == 2 && leap(y) ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}

// Reads `n` ASCII digits at `pos`.
std::optional<int> digits(std::string_view s, std::size_t pos, std::size_t n) {
    // Text that is too short gives nothing, so callers may ask for positions past the end. Signs
    // and blanks are refused too, which means a result is never negative.
    if (pos + n > s.size()) return std::nullopt;
    int v = 0;
    for (std::size_t k = pos; k < pos + n; ++k) {
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
        v = v * 10 + (s[k] - '0');
    }
    return v;
}

// RFC 3339 date-time with its offset: 2024-03-05T14:07:00(.fraction)(Z|+01:00).
// The wall clock as written is all the row shows, so the offset is checked
// but not applied.
std::optional<WallClock> parse_rfc3339(std::string_view s) {
    auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    auto h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
    // Once the seconds at 17 and 18 have been read, the text has at least 19 characters, so the
    // separators below can be indexed without a length test.
    if (!y || !mo || !d || !h || !mi || !sec) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
    // The month is tested before days_in_month uses it as an index.
    if (*mo < 1 || *mo > 12 || *d < 1 || *d > days_in_month(*y, *mo)) return std::nullopt;
    // A second of 60 is let through because RFC 3339 allows leap seconds.
    if (*h > 23 || *mi > 59 || *sec > 60) return std::nullopt;
    std::size_t pos = 19;
    if (pos < s.size() && s[pos] == '.') {
        std::size_t start = ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        // A dot must be followed by at least one digit.
        if (pos == start) return std::nullopt;
    }
    if (pos >= s.size()) return std::nullopt;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
        // The minutes of the offset lie beyond the colon, so the two reads leave that character to
        // be checked here. In "+01:00" at position 19 the hours are at 20, the colon at 22 and the
        // minutes at 23; adding 6 then gives 25, the end of the text.
        if (!oh || !om || pos + 3 >= s.size() || s[pos + 3] != ':' || *oh > 23 || *om > 59) {
            return std::nullopt;
        }
        pos += 6;
    } else {
        return std::nullopt;
    }
    // Anything left after the offset makes the whole text invalid.
    if (pos != s.size()) return std::nullopt;
    return WallClock{{*y, *mo, *d}, *h, *mi};
}

// The first `n` Unicode characters of UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const auto c = static_cast<unsigned char>(s[k]);
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the cut falls
        // just before a character's first byte. For "é1" and n = 1, the two bytes of "é" count
        // once and the cut comes at byte 2.
        if ((c & 0xC0) != 0x80) {
            if (count == n) return std::string(s.substr(0, k));
            ++count;
        }
    }
    return std::string(s);
}

constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char* bold_if(bool unread) { return unread ? "font-semibold" : ""; }

}  // namespace

CivilDate today_utc() {
    // system_clock counts in UTC, so rounding down to whole days gives the UTC date whatever the
    // machine's time zone.
    const auto now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd{now};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::string list_date_text(std::string_view date, CivilDate today) {
    auto parsed = parse_rfc3339(date);
    if (!parsed) return first_chars(date, 10);
    if (parsed->date == today) {
        // Hours 0 and 12 both leave 0 and show as 12: 00:05 becomes "12:05 AM", 12:05 "12:05 PM"
        // and 14:07 "2:07 PM".
        const int h12 = parsed->hour % 12 == 0 ? 12 : parsed->hour % 12;
        return fmt::format("{}:{:02} {}", h12, parsed->minute, parsed->hour < 12 ? "AM" : "PM");
    }
    return fmt::format("{} {:02}, {:04}", kMonths[static_cast<std::size_t>(parsed->date.month - 1)],
                       parsed->date.day, parsed->date.year);
}

// The result refers to a string inside `email`, so it must not be used after that summary is gone.
const std::string& sender_text(const models::EmailSummary& email) {
    // A name of nothing but blanks would leave the cell looking empty.
    const auto& name = email.from.name;
    if (name && !text::trim_space(*name).empty()) return *name;
    return email.from.address;
}

std::string recipient_text(const models::EmailSummary& email) {
    // front() on an empty vector is undefined, so this test has to come first.
    if (email.to.empty()) return {};
    const auto& first = email.to.front();
    return first.name ? *first.name : first.address;
}

Node EmailListItem::render() const {
    const auto& p = props();
    const auto& email = p.email;
    const bool unread = !email.is_read;
    const std::string id_text = fmt::format("{}", email.id);
    const std::string row_class = fmt::format(
        "flex items-center px-3 py-1 border-b border-gray-100 hover:bg-blue-50 transition-colors "
        "cursor-pointer text-xs {} {}",
        unread ? "bg-blue-50/30" : "", p.is_selected ? "bg-blue-100" : "");

    std::vector<Node> cells;
    cells.reserve(5);
    cells.push_back(span({cls("w-4 text-center flex-shrink-0")},
                         email.is_flagged ? span({cls("text-yellow-500")}, "★") : none()));
    // Each text of the mail reads in its own direction, so that a
    // right-to-left one too is cut at its end and shows its beginning.
    cells.push_back(
        span({cls(fmt::format("email-col-from truncate text-gray-700 {}", bold_if(unread))),
              attr("dir", "auto")},
             sender_text(email)));
    cells.push_back(span({cls("email-col-to truncate text-gray-500"), attr("dir", "auto")},
                         recipient_text(email)));
    cells.push_back(span({cls(fmt::format("flex-1 truncate text-gray-700 {}", bold_if(unread))),
                          attr("dir", "auto")},
                         email.has_attachments ? "📎 " + email.subject : email.subject));
    cells.push_back(span({cls("email-col-date text-right text-gray-400 whitespace-nowrap")},
                         list_date_text(email.date, today_utc())));

    // The handlers copy the callback and the id, because they run after render() has returned.
    // Preventing the default keeps the browser's own menu from opening.
    auto context_menu = on_contextmenu(
        [cb = p.on_context_menu, id = email.id](const Event& e) { cb(id, e.client_x, e.client_y); },
        {.prevent_default = true});
    // These items go on whichever element becomes the row, so the id attribute and the mounted
    // callback stay together in both modes.
    std::vector<Item> row{cls(row_class), data("email-id", id_text)};
    if (p.on_mounted) {
        row.push_back(
            on_mounted([cb = p.on_mounted, id = email.id](const ElementRef& r) { cb(id, r); }));
    }
    if (p.use_split) {
        row.push_back(on_click([cb = p.on_select, id = email.id] { cb(id); }));
        row.push_back(std::move(context_menu));
        return div(std::move(row), std::move(cells));
    }
    // Here the menu handler sits on the outer div, which also gets right clicks made on the link
    // inside it. `on_select` is not used in this mode.
    return div({std::move(context_menu)}, link_to(Route(Route::EmailView{p.account_id, id_text}),
                                                  std::move(row), std::move(cells)));
}

}  // namespace tessarin::components
