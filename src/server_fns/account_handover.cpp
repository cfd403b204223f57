/*
 * Writes the outcome of list_accounts as a CBOR map with one entry, whose key tells success from
 * failure.
 */
#include "server_fns/account_handover.h"

#include "models/cbor_writer.h"

namespace tessarin::server_fns {

std::vector<std::uint8_t> encode_account_list(const Result<std::vector<models::Account>>& outcome) {
    models::CborWriter w;
    w.map(1);
    if (outcome) {
        w.text("Ok");
        // The length is written first, so exactly that many accounts must follow.
        w.array(outcome->size());
        for (const auto& account : *outcome) write_cbor(w, account);
    } else {
        w.text("Err");
        write_cbor(w, outcome.error());
    }
    return w.take();
}

}  // namespace tessarin::server_fns
