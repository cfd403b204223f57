#pragma once

// The incoming and outgoing mail servers of an account, as the account
// records, the discovered settings and the settings database's account rows
// all hold them. Each record keeps them under `server`, but its JSON, CBOR
// and column forms stay flat: "imap_host" and so on, in the order below,
// beside the record's other fields (readers in models/server_fields.h).

#include <cstdint>
#include <string>

namespace tessarin::models {

class CborWriter;
class ObjectWriter;

struct ServerSettings {
    std::string imap_host;
    std::int32_t imap_port = 0;
    bool imap_tls = false;
    std::string smtp_host;
    std::int32_t smtp_port = 0;
    bool smtp_tls = false;

    bool operator==(const ServerSettings&) const = default;
};

// The six fields into an object being written.
void write_fields(ObjectWriter& out, const ServerSettings& server);
// The six key/value pairs into a CBOR map the caller opened.
void write_cbor_fields(CborWriter& w, const ServerSettings& server);

}  // namespace tessarin::models
