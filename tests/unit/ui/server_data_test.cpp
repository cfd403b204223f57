/*
 * Checks how a component that needs server data is held back, shown and held back again. Its
 * loader waits on a callback parked in a fake back end; the test calls that callback, and settling
 * the host then renders the component and stores the encoded answer in a slot. The signal read
 * inside the loader links the two sides: writing it starts another fetch and takes the component
 * out of the page until the new answer lands.
 */
#include "ui/engine/server_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/ui/test_host.h"
#include "ui/engine/html.h"

namespace tessarin::ui {
namespace {

struct Backend {
    std::vector<std::function<void(std::string)>> pending;
    int calls = 0;
    CallbackAwaiter<std::string> list(int refresh) {
        ++calls;
        // The callback adds the number the request was made with, so "accounts" for refresh 0
        // arrives as "accounts@0" and shows which fetch answered. Entries are never removed, so an
        // outdated one can still be called later.
        return await_callback<std::string>([this, refresh](std::function<void(std::string)> done) {
            pending.push_back(
                [done, refresh](std::string v) { done(v + "@" + std::to_string(refresh)); });
        });
    }
};

struct SidebarProps {
    Signal<int> refresh;
    Backend* backend;
    int* renders;
    bool operator==(const SidebarProps&) const = default;
};

class Sidebar : public Component<SidebarProps> {
public:
    Node render() const override {
        ++*props().renders;
        return nav(data_.value());
    }

private:
    // The first function fetches the value that render reads; the second turns it into the bytes
    // that end up in the slot.
    ServerData<std::string> data_ = use_server_data(
        [this]() -> Task<std::string> {
            const int r = props().refresh.get();  // the dependency
            co_return co_await props().backend->list(r);
        },
        [](const std::string& v) { return std::vector<std::uint8_t>(v.begin(), v.end()); });
};

// The two fixed neighbours show that only the sidebar disappears while it waits, and that it
// returns to its place between them.
struct Page : Component<SidebarProps> {
    Node render() const override { return div(b("title"), component<Sidebar>(props()), b("foot")); }
};

// Throws if the slot does not exist, since at() checks the index.
std::string slot_text(TestHost& host, std::size_t slot) {
    const auto& bytes = host.server_data().slots().at(slot);
    return {bytes.begin(), bytes.end()};
}

TEST(ServerData, SuspendsUntilTheAnswerAndRefetchesWhenItsSignalChanges) {
    Backend backend;
    Signal<int> refresh(0);
    int renders = 0;
    TestHost host;
    host.mount<Page>({refresh, &backend, &renders});

    // Pending: the component renders nothing at all (no fallback).
    EXPECT_EQ(host.html(), "<div><b>title</b><b>foot</b></div>");
    // Render is not even entered while the fetch is pending, so data_.value() is not asked for a
    // value that has not arrived.
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(host.root().pending_server_fetches(), 1u);
    ASSERT_EQ(backend.pending.size(), 1u);

    backend.pending[0]("accounts");
    host.settle();
    EXPECT_EQ(host.html(), "<div><b>title</b><nav>accounts@0</nav><b>foot</b></div>");
    EXPECT_EQ(slot_text(host, 0), "accounts@0");
    EXPECT_EQ(host.root().pending_server_fetches(), 0u);

    refresh.set(1);
    host.settle();
    // One call from the mount and one from the changed signal; the answer itself must not cause
    // another.
    EXPECT_EQ(backend.calls, 2);
    EXPECT_EQ(host.html(), "<div><b>title</b><b>foot</b></div>")
        << "suspended again while re-reading";

    backend.pending[1]("more");
    host.settle();
    EXPECT_EQ(host.html(), "<div><b>title</b><nav>more@1</nav><b>foot</b></div>");
    EXPECT_EQ(slot_text(host, 0), "more@1") << "a later run replaces the slot";
    EXPECT_EQ(host.server_data().slots().size(), 1u);
}

TEST(ServerData, AChangeDuringAFetchDropsTheOlderAnswer) {
    Backend backend;
    Signal<int> refresh(0);
    int renders = 0;
    TestHost host;
    host.mount<Page>({refresh, &backend, &renders});
    refresh.set(1);
    host.settle();
    // The first fetch is still unanswered when the second starts, so both callbacks are at hand
    // and can be answered in order.
    ASSERT_EQ(backend.pending.size(), 2u);

    backend.pending[0]("stale");
    host.settle();
    // The answer for refresh 0 is outdated, so it must neither show nor cause a render.
    EXPECT_EQ(renders, 0);
    backend.pending[1]("fresh");
    host.settle();
    EXPECT_EQ(host.query("nav")->text(), "fresh@1");
    EXPECT_EQ(renders, 1);
}

TEST(ServerData, UnmountWhilePendingLeavesNothingBehind) {
    Backend backend;
    Signal<int> refresh(0);
    int renders = 0;
    TestHost host;
    host.mount<Page>({refresh, &backend, &renders});
    host.unmount();
    EXPECT_EQ(host.root().pending_server_fetches(), 0u);
    // The back end still holds the callback after the unmount; calling it has to be harmless and
    // render nothing.
    backend.pending[0]("late");
    host.settle();
    EXPECT_EQ(renders, 0);
}

}  // namespace
}  // namespace tessarin::ui
