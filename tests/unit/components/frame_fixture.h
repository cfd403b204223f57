#pragma once

// The whole visible frame (router, Layout, sidebar, pages) on the test host,
// talking over loopback HTTP to the fake back end.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "components/frame/route_render.h"
#include "routes/route.h"
#include "server_fns/server_url.h"
#include "support/fake_backend.h"
#include "support/ui/test_host.h"
#include "ui/engine/router.h"

namespace tessarin::testing {

// One fake per test process: the server URL can be fixed only once.
inline FakeBackend& shared_backend() {
    static FakeBackend* backend = [] {
        auto* b = new FakeBackend();
        server_fns::set_server_url(b->url());
        return b;
    }();
    return *backend;
}

class FrameTest : public ::testing::Test {
protected:
    using Render = ui::Node (*)(const routes::Route&, std::size_t);

    FakeBackend& backend() { return shared_backend(); }

    // Resets the fake's store with `knobs` before anything is mounted.
    void reset(const nlohmann::json& knobs = nlohmann::json::object()) { backend().reset(knobs); }

    ui::TestHost& mount(std::string start_path = "/", Render render = &components::render_route) {
        host_.reset();  // hosts install their executor as the thread's: one at a time
        host_ = std::make_unique<ui::TestHost>(std::move(start_path));
        host_->mount<ui::Router<routes::Route>>({.render = render});
        return *host_;
    }

    // Mounts `Root` in place of the bare router: a test's own root that
    // provides what the window's root would, around the router.
    template <class Root>
    ui::TestHost& mount_root(std::string start_path, typename Root::props_type props = {}) {
        host_.reset();
        host_ = std::make_unique<ui::TestHost>(std::move(start_path));
        host_->mount<Root>(std::move(props));
        return *host_;
    }

    ui::TestHost& host() { return *host_; }

    // Runs the interface until `done` holds; fails the test after 5 s.
    void wait(const std::function<bool()>& done, std::string_view what) {
        ASSERT_TRUE(host_->settle_until(done, std::chrono::seconds(5))) << "waiting for " << what;
    }
    void wait_text(std::string_view text) {
        wait([&] { return host_->find_text(text) != nullptr; }, text);
    }
    // Lets answers already on their way arrive.
    void drain(std::chrono::milliseconds ms = std::chrono::milliseconds(300)) {
        host_->executor().run_for(ms);
    }

    std::size_t calls(const std::string& function) { return backend().requests(function).size(); }

    void TearDown() override {
        host_.reset();
        backend().reset();
    }

private:
    std::unique_ptr<ui::TestHost> host_;
};

}  // namespace tessarin::testing
