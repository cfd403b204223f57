/*
 * Fetches the account list and publishes good answers in shared_->newest; every overload ends in
 * the two-argument read.
 */
#include "components/common/account_list.h"

#include "server_fns/accounts.h"

namespace tessarin::components {

// The number is taken at the call, not at the answer, so it reflects the order of requests.
ui::Task<AccountList> AccountListOwner::read() const { return read(number_read(), true); }

ui::Task<AccountList> AccountListOwner::read(std::uint64_t number) const {
    return read(number, true);
}

ui::Task<AccountList> AccountListOwner::read(const Retried<AccountList>& retried) const {
    AccountList answer = co_await read();
    retried.answered(answer);
    co_return answer;
}

ui::Task<AccountList> AccountListOwner::read_unannounced() const {
    return read(number_read(), false);
}

ui::Task<AccountList> AccountListOwner::read(std::uint64_t number, bool announce) const {
    AccountList answer;
    if (announce) {
        // Lives until the answer arrives and ends before the list is published.
        BackendWait waiting(reads_);
        answer = co_await server_fns::list_accounts();
    } else {
        answer = co_await server_fns::list_accounts();
    }
    // An older read that answers late does not replace a newer list.
    const auto& newest = shared_->newest.peek();
    // A failed answer also leaves the list alone. With 7 stored, 5 and 7 are dropped and 8
    // replaces it; the caller gets its own answer regardless.
    if (answer && (!newest || newest->read < number)) {
        shared_->newest.set_force(Newest{number, *answer});
    }
    co_return answer;
}

}  // namespace tessarin::components
