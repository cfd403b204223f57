/*
 * Reads the two attachment answers: the description goes through a field table, while the content
 * is a fixed array of three strings, read element by element.
 */
#include "models/attachment.h"

#include <fmt/format.h>

#include "models/json_reader.h"

namespace tessarin::models {

bool read_value(JsonReader& reader, AttachmentMeta& out) {
    static constexpr std::array fields{
        field<&AttachmentMeta::id>("id"),
        field<&AttachmentMeta::email_id>("email_id"),
        field<&AttachmentMeta::filename>("filename"),
        field<&AttachmentMeta::content_type>("content_type"),
        field<&AttachmentMeta::size>("size"),
    };
    return read_record(reader, out, "AttachmentMeta", fields);
}

bool read_value(JsonReader& reader, AttachmentData& out) {
    static constexpr std::string_view kExpected = "a tuple of size 3";
    int c = reader.peek();
    if (c < 0) return reader.fail_peek("EOF while parsing a value");
    if (c != '[') return reader.invalid_type(kExpected);
    if (!reader.enter()) return false;
    reader.advance();
    std::string* parts[] = {&out.content_base64, &out.filename, &out.content_type};
    bool ok = true;
    bool first = true;
    for (std::size_t k = 0; k < 3 && ok; ++k) {
        // Zero means the array ended too early: ["a","b"] stops at k = 2 with "invalid length 2,
        // expected a tuple of size 3". A negative result fails without a further message here.
        int next = reader.next_element(first);
        if (next == 0) {
            ok = reader.fail(fmt::format("invalid length {}, expected {}", k, kExpected));
        } else {
            ok = next > 0 && read_value(reader, *parts[k]);
        }
    }
    // Balances enter, which is why errors inside the loop clear ok instead of returning.
    reader.leave();
    // end_array stands to the left of && so that it runs even when an element has already failed.
    ok = reader.end_array() && ok;
    if (!ok) reader.fix_position();
    return ok;
}

}  // namespace tessarin::models
