#include "services/signin_config.h"

#include "db/settings_pool.h"

namespace tessarin::services {

namespace {

SigninConfig& current() {
    static SigninConfig config;
    return config;
}

}  // namespace

const SigninConfig& signin_config() { return current(); }

void set_signin_config(SigninConfig config) { current() = std::move(config); }

db::Pool& signin_pool(const SigninConfig& config) {
    return config.pool != nullptr ? *config.pool : db::get_settings_pool();
}

}  // namespace tessarin::services
