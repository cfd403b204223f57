/*
 * Keeps one process-wide sign-in configuration and finds its settings pool, turning a Panic from
 * opening the database into error text.
 */
#include "services/signin_config.h"

#include "db/settings_pool.h"
#include "log/panic.h"

namespace tessarin::services {

namespace {

SigninConfig& current() {
    static SigninConfig config;
    return config;
}

}  // namespace

const SigninConfig& signin_config() { return current(); }

// Assigns in place without a lock, so references handed out earlier see the new values.
void set_signin_config(SigninConfig config) { current() = std::move(config); }

std::expected<db::Pool*, std::string> signin_pool(const SigninConfig& config) {
    if (config.pool != nullptr) return config.pool;
    try {
        return &db::get_settings_pool();
    } catch (const Panic& failed) {
        return std::unexpected(std::string(failed.what()));
    }
}

}  // namespace tessarin::services
