/*
 * Converts accounts between their structs and the wire: Account is read from JSON and written as
 * CBOR, and NewAccount is written as JSON. In each form the server settings are spliced in between
 * the email and the user name by shared helpers, so their keys are defined once for all of them.
 */
#include "models/account.h"

#include "models/cbor_writer.h"
#include "models/json_reader.h"
#include "models/json_writer.h"
#include "models/server_fields.h"

namespace tessarin::models {

bool read_value(JsonReader& reader, Account& out) {
    static constexpr auto fields = join_fields(
        std::array{
            field<&Account::id>("id"),
            field<&Account::name>("name"),
            field<&Account::email>("email"),
        },
        server_fields<&Account::server>(),
        std::array{
            field<&Account::username>("username"),
            field<&Account::auth_method>("auth_method"),
            field<&Account::oauth_provider>("oauth_provider"),
            field<&Account::created_at>("created_at"),
            field<&Account::updated_at>("updated_at"),
        });
    return read_record(reader, out, "Account", fields);
}

void write_json(std::string& out, const NewAccount& account) {
    // The writer is a named object because write_fields has to add the server keys to the same
    // open object before the chain goes on.
    ObjectWriter w(out);
    w.field("name", account.name).field("email", account.email);
    write_fields(w, account.server);
    w.field("username", account.username)
        .field("password", account.password)
        .field("auth_method", account.auth_method)
        .field("oauth_provider", account.oauth_provider)
        .field("oauth_refresh_token", account.oauth_refresh_token)
        .end();
}

void write_cbor(CborWriter& w, const Account& account) {
    // The pair count goes out before the pairs, so it must match what follows: 8 pairs written
    // here and 6 from write_cbor_fields. Adding a field to either means changing this number.
    w.map(14);
    w.text("id");
    w.text(account.id);
    w.text("name");
    w.text(account.name);
    w.text("email");
    w.text(account.email);
    write_cbor_fields(w, account.server);
    w.text("username");
    w.text(account.username);
    w.text("auth_method");
    w.text(account.auth_method);
    w.text("oauth_provider");
    if (account.oauth_provider) {
        w.text(*account.oauth_provider);
    } else {
        // An absent provider is written as null rather than left out, since a skipped pair would
        // break the count of 14.
        w.null();
    }
    w.text("created_at");
    w.text(account.created_at);
    w.text("updated_at");
    w.text(account.updated_at);
}

}  // namespace tessarin::models
