#include "models/account.h"

#include "models/cbor_writer.h"
#include "models/json_reader.h"
#include "models/json_writer.h"

namespace tessarin::models {

bool read_value(JsonReader& reader, Account& out) {
    static constexpr std::array fields{
        field<&Account::id>("id"),
        field<&Account::name>("name"),
        field<&Account::email>("email"),
        field<&Account::imap_host>("imap_host"),
        field<&Account::imap_port>("imap_port"),
        field<&Account::imap_tls>("imap_tls"),
        field<&Account::smtp_host>("smtp_host"),
        field<&Account::smtp_port>("smtp_port"),
        field<&Account::smtp_tls>("smtp_tls"),
        field<&Account::username>("username"),
        field<&Account::auth_method>("auth_method"),
        field<&Account::oauth_provider>("oauth_provider"),
        field<&Account::created_at>("created_at"),
        field<&Account::updated_at>("updated_at"),
    };
    return read_record(reader, out, "Account", fields);
}

void write_json(std::string& out, const NewAccount& account) {
    ObjectWriter(out)
        .field("name", account.name)
        .field("email", account.email)
        .field("imap_host", account.imap_host)
        .field("imap_port", account.imap_port)
        .field("imap_tls", account.imap_tls)
        .field("smtp_host", account.smtp_host)
        .field("smtp_port", account.smtp_port)
        .field("smtp_tls", account.smtp_tls)
        .field("username", account.username)
        .field("password", account.password)
        .field("auth_method", account.auth_method)
        .field("oauth_provider", account.oauth_provider)
        .field("oauth_refresh_token", account.oauth_refresh_token)
        .end();
}

void write_cbor(CborWriter& w, const Account& account) {
    w.map(14);
    w.text("id");
    w.text(account.id);
    w.text("name");
    w.text(account.name);
    w.text("email");
    w.text(account.email);
    w.text("imap_host");
    w.text(account.imap_host);
    w.text("imap_port");
    w.integer(account.imap_port);
    w.text("imap_tls");
    w.boolean(account.imap_tls);
    w.text("smtp_host");
    w.text(account.smtp_host);
    w.text("smtp_port");
    w.integer(account.smtp_port);
    w.text("smtp_tls");
    w.boolean(account.smtp_tls);
    w.text("username");
    w.text(account.username);
    w.text("auth_method");
    w.text(account.auth_method);
    w.text("oauth_provider");
    if (account.oauth_provider) {
        w.text(*account.oauth_provider);
    } else {
        w.null();
    }
    w.text("created_at");
    w.text(account.created_at);
    w.text("updated_at");
    w.text(account.updated_at);
}

}  // namespace tessarin::models
