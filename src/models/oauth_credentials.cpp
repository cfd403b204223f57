/*
 * Converts the credentials record from and to a flat JSON object of four strings. Reader and
 * writer spell the keys alike, so that what is written can be read back.
 */
#include "models/oauth_credentials.h"

#include "models/json_reader.h"
#include "models/json_writer.h"

namespace tessarin::models {

bool read_value(JsonReader& reader, OAuthCredentials& out) {
    // None of the members is optional, so a missing key fails the read. The order counts too,
    // since read_record matches an array of bare values by position.
    static constexpr std::array fields{
        field<&OAuthCredentials::google_client_id>("google_client_id"),
        field<&OAuthCredentials::google_client_secret>("google_client_secret"),
        field<&OAuthCredentials::microsoft_client_id>("microsoft_client_id"),
        field<&OAuthCredentials::microsoft_client_secret>("microsoft_client_secret"),
    };
    return read_record(reader, out, "OAuthCredentials", fields);
}

void write_json(std::string& out, const OAuthCredentials& credentials) {
    ObjectWriter(out)
        .field("google_client_id", credentials.google_client_id)
        .field("google_client_secret", credentials.google_client_secret)
        .field("microsoft_client_id", credentials.microsoft_client_id)
        .field("microsoft_client_secret", credentials.microsoft_client_secret)
        .end();
}

}  // namespace tessarin::models
