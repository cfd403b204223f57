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
    const std::string path = settings_db_path(dir);
    auto pool = Pool::open(path, std::move(options));
    if (!pool)
        throw Panic(
            fmt::format("Failed to connect to settings DB: \"{}\": {}", path, pool.error()));

    const auto migration_failed = [&](const std::string& why) {
        return Panic(fmt::format("Failed to run settings DB migration: \"{}\": {}", path, why));
    };
    auto conn = (*pool)->acquire();
    if (!conn) throw migration_failed(conn.error());
    // A damaged file is found before anything is written to it.
    if (auto damage = find_damage(**conn)) throw migration_failed(*damage);
    if (auto ok = apply_schema(**conn); !ok) throw migration_failed(ok.error());
    if (auto narrowed = narrow_private_file(path); !narrowed) {
        throw Panic("Failed to connect to settings DB: " + narrowed.error());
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
