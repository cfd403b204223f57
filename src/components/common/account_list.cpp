#include "components/common/account_list.h"

#include "server_fns/accounts.h"

namespace tessarin::components {

ui::Task<AccountList> AccountListOwner::read() const {
    BackendWait waiting(reads_);
    co_return co_await server_fns::list_accounts();
}

ui::Task<AccountList> AccountListOwner::read(const Retried<AccountList>& retried) const {
    AccountList answer = co_await read();
    retried.answered(answer);
    co_return answer;
}

ui::Task<AccountList> AccountListOwner::read_unannounced() const {
    co_return co_await server_fns::list_accounts();
}

}  // namespace tessarin::components
