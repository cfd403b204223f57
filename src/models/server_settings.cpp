/*
 * Writes one record's mail server fields, as JSON members or CBOR pairs, into an object or map
 * that the caller opens and closes.
 */
#include "models/server_settings.h"

#include "models/cbor_writer.h"
#include "models/json_writer.h"

namespace tessarin::models {

void write_fields(ObjectWriter& out, const ServerSettings& server) {
    out.field("imap_host", server.imap_host)
        .field("imap_port", server.imap_port)
        .field("imap_tls", server.imap_tls)
        .field("smtp_host", server.smtp_host)
        .field("smtp_port", server.smtp_port)
        .field("smtp_tls", server.smtp_tls);
}

// Each key goes directly before its value, because a CBOR map is a flat run of alternating keys
// and values.
void write_cbor_fields(CborWriter& w, const ServerSettings& server) {
    w.text("imap_host");
    w.text(server.imap_host);
    w.text("imap_port");
    w.integer(server.imap_port);
    w.text("imap_tls");
    w.boolean(server.imap_tls);
    w.text("smtp_host");
    w.text(server.smtp_host);
    w.text("smtp_port");
    w.integer(server.smtp_port);
    w.text("smtp_tls");
    w.boolean(server.smtp_tls);
}

}  // namespace tessarin::models
