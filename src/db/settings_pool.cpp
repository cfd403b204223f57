#include "db/settings_pool.h"

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "db/data_dir.h"
#include "db/schema.h"
#include "log/panic.h"

namespace tessarin::db {

namespace {

std::mutex g_open_mutex;
std::atomic<Pool*> g_pool{nullptr};

}  // namespace

std::string settings_db_path(const std::string& dir) { return dir + "/settings.db"; }

std::unique_ptr<Pool> init_settings_pool(const std::string& dir, PoolOptions options) {
    // The empty text names no directory to create; the file then lies in "/".
    if (auto made = create_private_dir(dir); !made) {
        throw Panic(fmt::format("Failed to create data directory: {}", made.error()));
    }
    if (auto made = make_private_file(settings_db_path(dir)); !made) {
        throw Panic("Failed to connect to settings DB: " + made.error());
    }
    auto pool = Pool::open(settings_db_path(dir), std::move(options));
    if (!pool) throw Panic("Failed to connect to settings DB: " + pool.error());

    auto conn = (*pool)->acquire();
    if (!conn) throw Panic("Failed to run settings DB migration: " + conn.error());
    if (auto ok = apply_schema(**conn); !ok) {
        throw Panic("Failed to run settings DB migration: " + ok.error());
    }
    return std::move(*pool);
}

Pool& get_settings_pool() {
    if (Pool* pool = g_pool.load(std::memory_order_acquire)) return *pool;
    std::lock_guard lock(g_open_mutex);
    if (Pool* pool = g_pool.load(std::memory_order_acquire)) return *pool;
    // Released on purpose: server workers may still hold connections while
    // static objects are destroyed at exit, so the pool is never freed.
    Pool* pool = init_settings_pool(data_dir()).release();
    g_pool.store(pool, std::memory_order_release);
    return *pool;
}

}  // namespace tessarin::db
