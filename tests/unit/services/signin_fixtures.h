/*
 * Gives tests a process-wide log recorder, a settings database that lives in a temporary
 * directory, a sign-in configuration kept on loopback, and a small UDP DNS responder. The log
 * recorder is a single shared instance whose lines pile up across tests, so a test clears it
 * before the action it wants to look at. local_config() builds its URLs from a running LocalServer
 * and keeps the pool pointer it is given. DnsStub answers from a thread of its own, and servers()
 * has the host:port form that discovery.dns_servers takes, so it can replace the closed port set
 * there.
 */
#pragma once

// Shared by the sign-in suites: a log capture, a settings database in a
// temporary directory, and configurations that point every outside address
// of a sign-in at local stand-ins.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/pool.h"
#include "db/settings_pool.h"
#include "log/log.h"
#include "services/signin_config.h"
#include "support/scoped_env.h"
#include "unit/db/temp_dir_child_sqlite.h"
#include "unit/net/local_servers.h"

namespace tessarin::testing {

// Every log line of the process from the first use on (the filter admits
// DEBUG of the program's own targets).
class LogCapture {
public:
    static LogCapture& get() {
        static LogCapture* capture = [] {
            // Never deleted, because the installed subscriber keeps the raw pointer: a line logged
            // while the process shuts down still finds a live object.
            auto* c = new LogCapture;
            log::install(std::make_unique<log::Subscriber>(*log::Filter::parse("tessarin=debug"),
                                                           false, [c](std::string_view line) {
                                                               std::lock_guard lock(c->mutex_);
                                                               c->lines_.emplace_back(line);
                                                           }));
            return c;
        }();
        return *capture;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    std::vector<std::string> lines() {
        // The copy is taken under the lock, so events() and all() can loop over it while other
        // threads go on logging.
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines without their time stamp, e.g. " INFO tessarin::x: message k=v".
    std::vector<std::string> events() {
        std::vector<std::string> out;
        for (const auto& line : lines()) {
            // A line without a space gives npos, and npos + 1 wraps to 0, so such a line is kept
            // whole.
            auto sp = line.find(' ');
            std::string rest = line.substr(sp + 1);
            if (!rest.empty() && rest.back() == '\n') rest.pop_back();
            out.push_back(rest);
        }
        return out;
    }
    std::string all() {
        std::string out;
        for (const auto& line : lines()) out += line;
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A settings database of its own, and a fixed key phrase.
class SettingsDb {
public:
    SettingsDb()
        : secret_("TESSARIN_SECRET", "unit test key phrase"),
          pool_(db::init_settings_pool(dir_.str())) {}
    db::Pool& pool() { return *pool_; }
    std::string path() const { return dir_.str("settings.db"); }

private:
    // The order of these members matters. The directory and the key phrase are in place before the
    // pool opens, and destruction runs backwards, so the pool goes before its directory.
    testutil::TempDir dir_;
    ScopedEnv secret_;
    std::unique_ptr<db::Pool> pool_;
};

// A sign-in configuration whose every address is on `server` (or nowhere),
// with short discovery time limits and a closed DNS port.
inline services::SigninConfig local_config(const LocalServer* server, db::Pool* pool) {
    const std::string base = server != nullptr
                                 ? "http://127.0.0.1:" + std::to_string(server->port())
                                 : "http://127.0.0.1:9";
    services::SigninConfig config;
    // Only the pointer is stored, so the caller keeps the pool alive as long as the configuration
    // is in use.
    config.pool = pool;
    config.oauth.google = {base + "/google/authorize", base + "/google/token"};
    config.oauth.microsoft = {base + "/microsoft/authorize", base + "/microsoft/token"};
    config.oauth.protocols = "http";
    config.discovery.ispdb_base = base + "/ispdb/v1.1";
    // The braces stay in the text as a placeholder; nothing is filled in here.
    config.discovery.autoconfig_urls = {base + "/autoconfig/{}/mail/config-v1.1.xml",
                                        base + "/wellknown/{}/mail/config-v1.1.xml"};
    config.discovery.protocols = "http";
    config.discovery.redirect_protocols = "http";
    config.discovery.http_time_limit = std::chrono::milliseconds(1500);
    config.discovery.mx_time_limit = std::chrono::milliseconds(1500);
    config.discovery.dns_servers = "127.0.0.1:9";
    return config;
}

inline std::string autoconfig_xml(const std::string& imap, const std::string& smtp) {
    // The host names go in without XML escaping, so they must not hold markup characters. The
    // ports are fixed at 993 and 465.
    return "<?xml version=\"1.0\"?>\n<clientConfig version=\"1.1\"><emailProvider id=\"x\">"
           "<incomingServer type=\"imap\"><hostname>" +
           imap +
           "</hostname><port>993</port><socketType>SSL</socketType></incomingServer>"
           "<outgoingServer type=\"smtp\"><hostname>" +
           smtp + "</hostname><port>465</port></outgoingServer></emailProvider></clientConfig>";
}

// A DNS server on a free loopback UDP port that answers every MX query with
// the given exchange names (in that order), NXDOMAIN for an empty list, or
// nothing at all when `silent`.
class DnsStub {
public:
    DnsStub(std::vector<std::string> exchanges, bool silent = false)
        : exchanges_(std::move(exchanges)), silent_(silent) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The port stays 0, which lets the kernel pick a free one at bind(); getsockname() then
        // reads it back for servers().
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, since serve() uses the socket at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~DnsStub() {
        // Set before the socket is shut down, so that serve() sees the flag when recvfrom()
        // returns short and leaves instead of receiving again.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string servers() const { return "127.0.0.1:" + std::to_string(port_); }
    int queries() const { return queries_; }

private:
    // High byte first, as DNS wants it: 300 becomes 0x01 0x2C.
    static void put16(std::string& out, unsigned v) {
        out += static_cast<char>((v >> 8) & 0xFF);
        out += static_cast<char>(v & 0xFF);
    }
    // Writes each label behind its length and ends with a zero byte: "mx.test" becomes 2 m x 4 t e
    // s t 0. A trailing dot changes nothing. Label lengths are not checked, so callers keep them
    // within the 63 bytes DNS allows.
    static std::string encode_name(const std::string& name) {
        std::string out;
        std::size_t pos = 0;
        while (pos < name.size()) {
            std::size_t dot = name.find('.', pos);
            if (dot == std::string::npos) dot = name.size();
            out += static_cast<char>(dot - pos);
            out += name.substr(pos, dot - pos);
            pos = dot + 1;
        }
        out += '\0';
        return out;
    }
    void serve() {
        char buf[512];
        while (!stop_) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n =
                ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // A DNS header has 12 bytes; the test also catches the -1 of a failed receive.
            if (n < 12) {
                if (stop_) return;
                continue;
            }
            // Counted before the silent case, so a test can tell that a silent server was asked.
            ++queries_;
            if (silent_) continue;
            // The question ends after its name, type and class.
            std::size_t q = 12;
            while (q < static_cast<std::size_t>(n) && buf[q] != 0)
                q += 1 + static_cast<unsigned char>(buf[q]);
            // One byte for the zero that ends the name, two for the type, two for the class. For
            // "a.test" the zero is at 19, so q ends at 24.
            q += 5;
            // The reply repeats the query's id, by which the resolver matches the two.
            std::string out(buf, 2);
            put16(out, exchanges_.empty() ? 0x8183 : 0x8180);
            put16(out, 1);
            put16(out, static_cast<unsigned>(exchanges_.size()));
            put16(out, 0);
            put16(out, 0);
            out.append(buf + 12, q - 12);
            unsigned preference = 10;
            for (const auto& ex : exchanges_) {
                const std::string name = encode_name(ex);
                // A compression pointer to offset 12, where the copied question's name starts, so
                // the owner name need not be repeated.
                put16(out, 0xC00C);
                put16(out, 15);
                put16(out, 1);
                put16(out, 0);
                put16(out, 300);
                // The record's data is the two-byte preference and the encoded name.
                put16(out, static_cast<unsigned>(2 + name.size()));
                // Rises from 10, so sorting by preference keeps the order the test gave.
                put16(out, preference++);
                out += name;
            }
            ::sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    std::vector<std::string> exchanges_;
    bool silent_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

}  // namespace tessarin::testing
