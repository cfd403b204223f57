#include "components/common/account_list.h"

#include "server_fns/accounts.h"

namespace tessarin::components {

ui::Task<AccountList> read_account_list(std::optional<BackendReads> reads) {
    BackendWait waiting(reads);
    co_return co_await server_fns::list_accounts();
}

ui::Task<AccountList> read_account_list(std::optional<BackendReads> reads,
                                        const Retried<AccountList>& retried) {
    AccountList answer = co_await read_account_list(std::move(reads));
    retried.answered(answer);
    co_return answer;
}

}  // namespace tessarin::components
