/*
 * Reads the body of a failed call into an ErrorReply through a table of its three keys, leaving
 * the parsing to read_record.
 */
#include "models/error_reply.h"

namespace tessarin::models {

bool read_value(JsonReader& reader, ErrorReply& out) {
    static constexpr std::array fields{
        field<&ErrorReply::message>("message"),
        field<&ErrorReply::code>("code"),
        field<&ErrorReply::data>("data"),
    };
    return read_record(reader, out, "ErrorReply", fields);
}

}  // namespace tessarin::models
